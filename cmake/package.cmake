# `cpack -G DEB` in the build folder makes velix_VERSION_ARCH.deb of what
# `cmake --install` installs, under /usr; `apt install ./velix_*.deb` installs
# it with what it depends on, `apt remove velix` removes it.
set(CPACK_PACKAGE_NAME velix)
set(CPACK_PACKAGE_VENDOR "VELIX")
set(CPACK_PACKAGE_CONTACT "VELIX developers <velix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bayesian analysis of microarray gene expression by Gibbs sampling")
set(CPACK_PACKAGE_DESCRIPTION "VELIX fits one linear mixed model to every probe of a microarray \
experiment by Gibbs sampling and writes the posterior means, standard deviations, probabilities and \
expression ratios of every effect, tables of the differences between levels ranked with a false \
discovery rate, and an HTML report.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The libraries the programs link to, with the versions their symbols need,
# as dpkg-shlibdeps (Debian: dpkg-dev) reads them from the programs; without
# it, the versions a build with Debian 12's GCC needs.
find_program(velix_dpkg_shlibdeps dpkg-shlibdeps)
if(velix_dpkg_shlibdeps)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), zlib1g (>= 1:1.1.4)")
endif()
include(CPack)
