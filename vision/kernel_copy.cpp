/* kernel_copy.cpp -- which copy of the mask loops color_binarize uses: the
 * widest this CPU runs, unless OpenCV's optimisations are off (the
 * baseline copy then, as for OpenCV's own loops), a test or benchmark has
 * forced one, or the environment variable BINBOT_VISION_COPY names one
 * ("avx512", "avx2", "neon", "base": those this build holds). The variable
 * is read once, at the first call; a value that names no copy this CPU
 * runs is said once on stderr and left aside. */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core/utility.hpp>
#include <vector>

#include "vision/color_binarize_detail.h"

namespace vision_detail {
namespace {

constexpr const char* kVariable = "BINBOT_VISION_COPY";

std::atomic<const Kernels*> forced{nullptr};

const std::vector<const Kernels*>& built() {
  static const std::vector<const Kernels*> list = [] {
    std::vector<const Kernels*> l;
    for (const Kernels* k : {&widest_kernels, &wide_kernels})
      if (k->name != nullptr) l.push_back(k);
    l.push_back(&base_kernels);
    return l;
  }();
  return list;
}

const Kernels* widest_running() {
  for (const Kernels* k : built())
    if (cpu_runs(*k)) return k;
  return &base_kernels;
}

}  // namespace

std::span<const Kernels* const> copies() { return built(); }

bool cpu_runs(const Kernels& copy) {
  for (const int feature : copy.cpu_features) {
    if (feature == 0) break;
    if (!cv::checkHardwareSupport(feature)) return false;
  }
  return true;
}

const Kernels& copy_in_use() {
  if (!cv::useOptimized()) return base_kernels;
  if (const Kernels* k = forced.load(std::memory_order_relaxed)) return *k;
  static const Kernels* const chosen = [] {
    const Kernels* k = environment_copy();
    return k != nullptr ? k : widest_running();
  }();
  return *chosen;
}

void force_copy(const Kernels* copy) {
  CV_Assert(copy == nullptr || cpu_runs(*copy));
  forced.store(copy, std::memory_order_relaxed);
}

const Kernels* copy_named(const char* value, std::string& complaint) {
  std::string names;
  for (const Kernels* k : built()) {
    if (std::strcmp(k->name, value) == 0) {
      if (cpu_runs(*k)) return k;
      complaint = std::string(kVariable) + "=" + value + ": this CPU cannot run that copy";
      return nullptr;
    }
    names += names.empty() ? "" : ", ";
    names += k->name;
  }
  complaint = std::string(kVariable) + "=" + value + " names no copy of this build (" + names + ")";
  return nullptr;
}

const Kernels* environment_copy() {
  const char* value = std::getenv(kVariable);
  if (value == nullptr || *value == '\0') return nullptr;
  std::string complaint;
  const Kernels* k = copy_named(value, complaint);
  if (k == nullptr)
    std::fprintf(stderr, "color_binarize: %s; using the widest copy this CPU runs\n",
                 complaint.c_str());
  return k;
}

}  // namespace vision_detail
