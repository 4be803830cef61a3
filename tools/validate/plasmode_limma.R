# The standard analysis to compare velix run with: limma's moderated t
# (lmFit, eBayes, topTable with Benjamini-Hochberg) on the same two files
# velix run reads, for a sheet with a two-level column `group` (A, B).
#
#   Rscript plasmode_limma.R EXPRESSION SAMPLES OUT.tsv
#
# OUT.tsv gets one row per probe: id, logFC (B minus A), t, P.Value,
# adj.P.Val. Needs R with Debian's r-bioc-limma; used for validation only.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 3) stop("usage: Rscript plasmode_limma.R EXPRESSION SAMPLES OUT.tsv")
suppressPackageStartupMessages(library(limma))
values <- read.delim(args[1], row.names = 1, check.names = FALSE,
                     colClasses = c("character"), quote = "")
values <- as.matrix(values)
storage.mode(values) <- "double"
sheet <- read.delim(args[2], colClasses = "character", quote = "")
values <- values[, sheet$sample, drop = FALSE]
group <- factor(sheet$group, levels = c("A", "B"))
design <- model.matrix(~group)
fit <- eBayes(lmFit(values, design))
top <- topTable(fit, coef = "groupB", number = Inf, adjust.method = "BH",
                sort.by = "none")
out <- data.frame(id = rownames(top), logFC = top$logFC, t = top$t,
                  P.Value = top$P.Value, adj.P.Val = top$adj.P.Val)
write.table(out, args[3], sep = "\t", quote = FALSE, row.names = FALSE)
