# The standard analysis as users run it in R, for timing against velix run
# (validation only): read the matrix and the sheet, fit the moderated t,
# adjust by Benjamini-Hochberg and write one table per pair of levels.
#   Rscript limma_pipeline.R EXPRESSION SAMPLES EFFECT [NUISANCE] OUTDIR
suppressMessages(library(limma))
args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% c(4, 5)) stop("usage: Rscript limma_pipeline.R EXPRESSION SAMPLES EFFECT [NUISANCE] OUTDIR")
outdir <- args[length(args)]
x <- read.delim(args[1], row.names = 1, check.names = FALSE)
s <- read.delim(args[2])
s <- s[match(colnames(x), s$sample), ]
effect <- factor(s[[args[3]]])
design <- if (length(args) == 5) model.matrix(~ 0 + effect + factor(s[[args[4]]])) else model.matrix(~ 0 + effect)
colnames(design) <- make.names(c(levels(effect), colnames(design)[-seq_along(levels(effect))]), unique = TRUE)
pairs <- combn(levels(effect), 2, FUN = function(p) paste(p[1], "-", p[2]))
fit <- eBayes(contrasts.fit(lmFit(as.matrix(x), design), makeContrasts(contrasts = pairs, levels = design)))
dir.create(outdir, showWarnings = FALSE, recursive = TRUE)
for (k in seq_along(pairs))
  write.table(topTable(fit, coef = k, number = Inf, adjust.method = "BH"),
              file.path(outdir, paste0(gsub(" - ", "_vs_", pairs[k]), ".tsv")), sep = "\t", quote = FALSE)
