/*
 * Reads a run's files into the shared state in a fixed order, data after the model file, and
 * checks the design last.
 */
#include "input/analysis_input.h"

#include "input/design_checks.h"
#include "input/input_files.h"

namespace velix {

std::string parameter_file_field(std::string name) {
  name.resize(20, ' ');
  return name;
}

void read_analysis_input(AnalysisState& s, const ModelChoice& model, int threads) {
  read_parameter_file(s);
  read_model_file(s);
  DataReading reading = default_data_reading();
  // Zero or less keeps the default count.
  if (threads > 0) reading.threads = threads;
  read_data_files(s, reading);
  apply_model_choice(model, s);
  check_design(s, s.warnings);
}

}  // namespace velix
