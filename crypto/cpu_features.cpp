/*
 * Asks the processor through CPUID which extensions it has and keeps the answer in a
 * function-local static, so detection runs once; on other architectures every flag stays false.
 */
#include "crypto/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

CpuFeatures detect() {
  CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return f;
  unsigned maxLeaf = eax;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return f;
  bool sse2 = (edx >> 26) & 1;
  bool ssse3 = (ecx >> 9) & 1;
  bool sse41 = (ecx >> 19) & 1;
  bool pclmul = (ecx >> 1) & 1;
  bool aes = (ecx >> 25) & 1;
  f.carrylessMultiply = sse2 && pclmul;
  f.aesInstructions = sse2 && aes;
  f.byteShuffles = sse2 && ssse3;
  // Unlike __get_cpuid, __cpuid_count does not check the leaf against the processor's maximum,
  // hence the test here.
  if (maxLeaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    bool sha = (ebx >> 29) & 1;
    f.shaExtensions = sse2 && ssse3 && sse41 && sha;
  }
#endif
  return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = detect();
  return features;
}
