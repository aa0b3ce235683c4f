// Shared set-up of the extraction tests: a temporary folder, the scripted
// services, and one call that runs an ExtractSession the way the installer
// does and reports how the run ended.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/scripted_services.h"
#include "support/temp_dir.h"

struct ExtractRequest {
  std::vector<std::string> archives;   // engine paths
  std::string dest;                    // engine path of a folder; empty: the current folder
  std::vector<std::string> masks = {"*"};
  std::string password;
  char command = 'X';
  int timeModes = 4;                   // mtime, ctime and atime modes
  bool restoreSecurity = true;         // apply "ACL" service data
};

struct ExtractRun {
  int exitCode = 0;                    // the reporter's code, or the code exitWith ended with
  bool exited = false;                 // the run ended through exitWith
  int extracted = 0;
  bool passwordRefused = false;
};

ExtractRun runExtraction(const ExtractRequest& request);

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes bytes under the temporary folder; returns the engine path.
  std::string put(const std::string& relative, const Bytes& bytes);
  // Extracts one archive into the folder "out" of the temporary folder.
  ExtractRun extract(const std::string& archive, std::vector<std::string> masks = {"*"},
                     const std::string& password = "");
  // Every file and folder below the temporary folder, relative, "/" separated.
  std::set<std::string> tree() const;
  std::string out(const std::string& relative) const { return dir.read("out/" + relative); }
  bool outExists(const std::string& relative) const { return dir.exists("out/" + relative); }

  TempDir dir;
  ScriptedServices services;
  ScopedServices* scope = nullptr;
};
