// SPDX-License-Identifier: GPL-3.0-or-later
// What the decoder's tests share: the assemblers' encodings of the forms (made
// at build time by assemble_forms.cmake), the expected accesses, and how
// gtest shows the decoder's results.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mmio_decoder.h"

namespace boardsim::mmio {

inline void PrintTo(const MmioAccess& access, std::ostream* out)
{
    *out << (access.kind == AccessKind::load ? "load" : "store") << " of " << access.size << " bytes at 0x"
         << std::hex << access.address << std::dec;
    if (access.kind == AccessKind::load) {
        *out << " into register " << access.destination << (access.sign_extends ? " sign-extended" : "");
    } else {
        *out << " of 0x" << std::hex << access.value << std::dec;
    }
    *out << ", " << access.length << " bytes long";
}
inline void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << "refused: " << refusal.instruction_class;
}
inline void PrintTo(ConditionFailed, std::ostream* out) { *out << "condition failed"; }

}  // namespace boardsim::mmio

namespace mmio_test {

using boardsim::mmio::AccessKind;
using boardsim::mmio::MmioAccess;

// Each form's source line and the bytes its assembler made of it.
using AssembledForms = std::map<std::string_view, std::vector<uint8_t>>;

// The bytes of a form; a form missing from the assembled file fails the test.
inline std::vector<uint8_t> encoding(const AssembledForms& forms, std::string_view form)
{
    const auto found = forms.find(form);
    if (found == forms.end()) {
        ADD_FAILURE() << "\"" << form << "\" is not in the assembled forms";
        return {};
    }
    return found->second;
}

// An ARM instruction word, as it lies in memory (little-endian).
inline uint32_t encoding_word(const AssembledForms& forms, std::string_view form)
{
    const std::vector<uint8_t> bytes = encoding(forms, form);
    if (bytes.size() != 4) {
        ADD_FAILURE() << "\"" << form << "\" assembled to " << bytes.size() << " bytes, not one word";
        return 0;
    }
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Every assembled form is one that a test decodes: none is assembled and forgotten.
inline void expect_every_form_tested(const AssembledForms& forms, const std::set<std::string_view>& tested)
{
    for (const auto& [form, bytes] : forms) {
        EXPECT_TRUE(tested.contains(form)) << "\"" << form << "\" is assembled but no test decodes it";
    }
}

inline MmioAccess load(unsigned size, uint64_t address, unsigned destination, unsigned length = 4)
{
    return {AccessKind::load, size, address, 0, destination, false, length};
}
inline MmioAccess signed_load(unsigned size, uint64_t address, unsigned destination, unsigned length = 4)
{
    return {AccessKind::load, size, address, 0, destination, true, length};
}
inline MmioAccess store(unsigned size, uint64_t address, uint64_t value, unsigned length = 4)
{
    return {AccessKind::store, size, address, value, 0, false, length};
}

}  // namespace mmio_test
