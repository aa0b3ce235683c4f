// Feeds arbitrary bytes as an installer's comment to what jox inspect and
// jox lint make of it: the plan of every pass and the warnings, against a
// small payload. An installer to inspect is untrusted: nothing may crash,
// read out of bounds or run away with memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/install_plan.h"
#include "cli/installer_contents.h"
#include "cli/script_lint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallerContents contents;
  contents.hasComment = true;
  contents.comment.assign(reinterpret_cast<const char*>(data), size);
  // The module's text is zero-terminated: a zero byte ends the script.
  contents.comment.resize(std::string(contents.comment.c_str()).size());
  contents.entries = {{"app.exe", "app.exe", 10, false, false},
                      {"bin\\tool.exe", "bin\\tool.exe", 20, false, false},
                      {"bin", "bin", 0, true, false},
                      {"old.tmp", "old.tmp", 0, false, true}};
  InstallPlan plan = planInstall(contents);
  if (plan.presetup.size() > kPlanListLimit || plan.setup.size() > kPlanListLimit) std::abort();
  PayloadIndex payload(contents.entries);
  size_t omitted = 0;
  if (lintScript(contents.comment, &payload, &omitted).size() > kLintLimit) std::abort();
  return 0;
}
