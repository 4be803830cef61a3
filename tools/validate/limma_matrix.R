# The moderated t of limma on matrix_sim.py's data, written as a velix run
# table so that score_matrix.py scores it alike (validation only).
#   Rscript limma_matrix.R SIMDIR OUTDIR
suppressMessages(library(limma))
args <- commandArgs(trailingOnly = TRUE)
x <- read.delim(file.path(args[1], "expression.tsv"), row.names = 1, check.names = FALSE)
s <- read.delim(file.path(args[1], "samples.tsv"))
g <- factor(s$group[match(colnames(x), s$sample)], levels = c("a", "b"))
fit <- eBayes(lmFit(as.matrix(x), model.matrix(~g)))
dir.create(file.path(args[2], "tables"), recursive = TRUE, showWarnings = FALSE)
out <- data.frame(id = rownames(x), mean = -fit$coefficients[, 2], z = fit$t[, 2],
                  q = p.adjust(fit$p.value[, 2], "BH"))
write.table(out, file.path(args[2], "tables", "group_a_vs_b.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)
cat(sprintf("limma: d0 %.3g, s0^2 %.3g\n", fit$df.prior, fit$s2.prior), file = stderr())
