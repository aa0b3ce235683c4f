/*
 * Runs an extraction inside the test process and turns its ending, normal or through an exit, into
 * a result that tests can compare. The fixture puts the scripted services in place before a test
 * and takes them away after it; its extract helper aims a request at the folder "out" and hands it
 * to runExtraction.
 */
#include "extract_harness.h"

#include <filesystem>

#include "archive/packed_stream.h"
#include "support/exit_trap.h"
#include "extract/options.h"
#include "extract/session.h"
#include "platform/errors.h"
#include "platform/strings.h"

ExtractRun runExtraction(const ExtractRequest& request) {
  ExtractRun run;
  // The reporter outlives a run, so a code left by an earlier run in the same test would show up
  // in this result.
  errorReporter().reset();
  ExtractOptions options;
  options.command[0] = request.command;
  for (const std::string& a : request.archives) options.archiveNames.addName(a.c_str());
  for (const std::string& m : request.masks) options.fileMasks.addName(m.c_str());
  if (!request.dest.empty()) {
    copyTerminated(options.destPath, (request.dest + "\\").c_str(), int(sizeof options.destPath));
  }
  copyTerminated(options.password, request.password.c_str(), int(sizeof options.password));
  options.restoreSecurity = request.restoreSecurity;
  options.mtimeMode = options.ctimeMode = options.atimeMode = request.timeModes;
  // The value -1000 means the body reached its end. An exit inside run() skips both copies, so
  // extracted stays 0 and passwordRefused false.
  int code = QUILLO_EXIT_CODE_OF({
    ExtractSession session;
    session.run(options);
    run.extracted = session.extractedCount;
    run.passwordRefused = session.passwordRefused;
  });
  run.exited = code != -1000;
  run.exitCode = run.exited ? code : errorReporter().exitCode;
  return run;
}

void ExtractTest::SetUp() {
  scope = new ScopedServices(services);
  errorReporter().reset();
  resetBreakCheckForTests();
}

void ExtractTest::TearDown() {
  delete scope;
  errorReporter().reset();
}

std::string ExtractTest::put(const std::string& relative, const Bytes& bytes) {
  dir.makeDirs(std::filesystem::path(relative).parent_path().string());
  writeBytes(dir.native(relative).string(), bytes);
  return dir.path(relative);
}

ExtractRun ExtractTest::extract(const std::string& archive, std::vector<std::string> masks,
                                const std::string& password) {
  ExtractRequest r;
  r.archives = {archive};
  r.dest = dir.path("out");
  r.masks = std::move(masks);
  r.password = password;
  return runExtraction(r);
}

std::set<std::string> ExtractTest::tree() const {
  std::set<std::string> names;
  std::error_code ec;
  // On an error the iterator becomes the end iterator instead of throwing, so the set is then
  // empty or cut short.
  for (auto it = std::filesystem::recursive_directory_iterator(dir.native(), ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    names.insert(std::filesystem::relative(it->path(), dir.native()).generic_string());
  }
  return names;
}
