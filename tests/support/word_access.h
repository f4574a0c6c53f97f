// SPDX-License-Identifier: GPL-3.0-or-later
// Plain word accesses the compiler cannot check or split, as a program that
// knows better than its compiler's sanitizers would make them: one load or
// store instruction each, for the register-level board to decode.
#pragma once

#include <cstdint>

namespace boardtest {

inline uint32_t load_word(const volatile void* address)
{
    uint32_t word;
#if defined(__x86_64__)
    asm volatile("movl (%1), %0" : "=r"(word) : "r"(address) : "memory");
#elif defined(__aarch64__)
    asm volatile("ldr %w0, [%1]" : "=r"(word) : "r"(address) : "memory");
#else
    asm volatile("ldr %0, [%1]" : "=r"(word) : "r"(address) : "memory");
#endif
    return word;
}

inline void store_word(volatile void* address, uint32_t word)
{
#if defined(__x86_64__)
    asm volatile("movl %0, (%1)" : : "r"(word), "r"(address) : "memory");
#elif defined(__aarch64__)
    asm volatile("str %w0, [%1]" : : "r"(word), "r"(address) : "memory");
#else
    asm volatile("str %0, [%1]" : : "r"(word), "r"(address) : "memory");
#endif
}

}  // namespace boardtest
