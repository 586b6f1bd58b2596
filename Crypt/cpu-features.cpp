#include "cpu-features.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

std::atomic<bool> g_forcePortable{false};
std::atomic<bool> g_forceBitsliced{false};
std::atomic<bool> g_forceNarrow{false};

bool DetectSsse3()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

bool DetectAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool DetectAes()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

bool DetectSha()
{
#if defined(__x86_64__) || defined(__i386__)
    // Read straight from CPUID: not every compiler's feature query knows
    // the SHA extensions by name. Leaf 7 EBX bit 29 is SHA.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & (1u << 29)) != 0 && __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

} // namespace

bool crypt_uses_aes_instructions()
{
    static const bool present = DetectAes();
    return present && !g_forcePortable.load(std::memory_order_relaxed);
}

bool crypt_uses_aes_shuffles()
{
    static const bool present = DetectSsse3();
    return present && !crypt_uses_aes_instructions() && !g_forceBitsliced.load(std::memory_order_relaxed);
}

bool crypt_uses_wide_shuffles()
{
    static const bool present = DetectAvx2();
    return present && crypt_uses_aes_shuffles() && !g_forceNarrow.load(std::memory_order_relaxed);
}

bool crypt_uses_sha_instructions()
{
    static const bool present = DetectSha();
    return present && !g_forcePortable.load(std::memory_order_relaxed);
}

void crypt_force_portable(bool force)
{
    g_forcePortable.store(force, std::memory_order_relaxed);
}

void crypt_force_bitsliced(bool force)
{
    g_forceBitsliced.store(force, std::memory_order_relaxed);
}

void crypt_force_narrow_shuffles(bool force)
{
    g_forceNarrow.store(force, std::memory_order_relaxed);
}
