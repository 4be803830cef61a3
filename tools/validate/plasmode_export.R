# Writes the arrays of one biological group of a public data set as the two
# files velix run reads: an expression matrix (probe ID, then one log-scale
# value per array) and a sample sheet (sample, batch).
#
#   Rscript plasmode_export.R DATASET OUTDIR
#
# DATASET is one of
#   bladder  the 40 bladder cancer arrays of bladderbatch (sTCC-CIS, sTCC+CIS
#            and mTCC; batches 1, 2 and 5; 22283 probes, RMA log2 values)
#   golub    the 27 ALL arrays of multtest's golub leukaemia data, values as
#            the package holds them (thresholded, log10, standardised to mean
#            0 and variance 1 per array), without the 1858 of its 3051 genes
#            that sit at the threshold (the array's smallest or largest value)
#            on one of these arrays: the values of a gene at the floor on
#            every array of a split are the arrays' own pattern exactly
#   golub3051  the same 27 arrays with all 3051 genes
#   bladder57  all 57 arrays of bladderbatch with their outcome (Biopsy,
#            Cancer, Normal) and batch, as a user analyses them
# Needs R with Debian's r-bioc-bladderbatch (with r-bioc-biobase) or
# r-bioc-multtest; used for validation only.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript plasmode_export.R bladder|golub|golub3051|bladder57 OUTDIR")
dataset <- args[1]
outdir <- args[2]
dir.create(outdir, showWarnings = FALSE, recursive = TRUE)

if (dataset == "bladder") {
  suppressPackageStartupMessages({ library(Biobase); library(bladderbatch) })
  data(bladderdata)
  keep <- pData(bladderEset)$cancer == "Cancer"
  values <- exprs(bladderEset)[, keep]
  sheet <- data.frame(sample = colnames(values),
                      batch = paste0("b", pData(bladderEset)$batch[keep]))
} else if (dataset == "bladder57") {
  suppressPackageStartupMessages({ library(Biobase); library(bladderbatch) })
  data(bladderdata)
  values <- exprs(bladderEset)
  sheet <- data.frame(sample = colnames(values), outcome = pData(bladderEset)$cancer,
                      batch = paste0("b", pData(bladderEset)$batch))
} else if (dataset %in% c("golub", "golub3051")) {
  suppressPackageStartupMessages(library(multtest))
  data(golub)
  values <- golub[, golub.cl == 0]
  rownames(values) <- paste0("g", seq_len(nrow(golub)), "_", golub.gnames[, 3])
  at_bound <- sweep(values, 2, apply(values, 2, min), "==") |
    sweep(values, 2, apply(values, 2, max), "==")
  if (dataset == "golub") values <- values[rowSums(at_bound) == 0, ]
  colnames(values) <- paste0("ALL", seq_len(ncol(values)))
  sheet <- data.frame(sample = colnames(values), batch = "b1")
} else {
  stop("unknown data set ", dataset, ": bladder, golub, golub3051 or bladder57")
}
if (anyDuplicated(rownames(values))) stop("duplicated probe IDs in ", dataset)

matrix_out <- data.frame(id = rownames(values), values, check.names = FALSE)
write.table(matrix_out, file.path(outdir, "expression.tsv"), sep = "\t",
            quote = FALSE, row.names = FALSE)
write.table(sheet, file.path(outdir, "samples.tsv"), sep = "\t",
            quote = FALSE, row.names = FALSE)
cat(dataset, ": ", nrow(values), " probes, ", ncol(values), " arrays\n", sep = "")
