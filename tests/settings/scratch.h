/* scratch.h -- for the tests of settings files: a folder of the test's own,
 * removed afterwards, and XDG_CONFIG_HOME pointed into it for one call, so
 * that no test ever reads a settings file of the machine's. Header-only. */
#ifndef BINBOT_TESTS_SETTINGS_SCRATCH_H
#define BINBOT_TESTS_SETTINGS_SCRATCH_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/testkit/capture.h"

namespace settings_test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "binbot-settings-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A file of that text (its folders made), readable by its owner alone
  // unless mode says else; its path.
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    chmod(p.c_str(), mode);
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

// Runs call() with XDG_CONFIG_HOME set to dir and stderr captured; the
// variable is as it was afterwards. What call wrote on stderr.
template <class Call>
std::string under_xdg_config_home(const std::filesystem::path& dir, Call call) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  testkit::FdCapture capture(STDERR_FILENO);
  call();
  std::string err = capture.stop();
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  return err;
}

}  // namespace settings_test

#endif
