// SPDX-License-Identifier: GPL-3.0-or-later
// The A64 decoder on the AArch64 assembler's own encodings.
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "assembled_forms.h"
#include "mmio_decoder.h"

namespace mmio_test {
#include "a64_forms.inc"
}

namespace {

using namespace boardsim::mmio;
using namespace mmio_test;

// Number 31 means sp when it is a base and the zero register when it is data or an index, so the
// decoder must choose by the operand's role.
constexpr unsigned sp_or_zr = 31;  // as the register tables write sp

using RegisterValues = std::initializer_list<std::pair<unsigned, uint64_t>>;

A64Registers registers_with(RegisterValues values)
{
    A64Registers registers{};
    for (const auto& [number, value] : values) {
        (number == sp_or_zr ? registers.sp : registers.x[number]) = value;
    }
    return registers;
}

struct TakenCase {
    // Looks up the instruction word in a64_forms, so the spelling must match the entry there.
    std::string_view form;
    // Points at values that live as long as the static table, because the rows are braced in
    // place; it does not own them.
    RegisterValues registers;
    // For a load the last argument is the target register, where 31 means that the result is
    // discarded. For a store it is the value, already cut to the access width.
    MmioAccess access;
};

// The offsets reach the limits of both encodings: 16380 is 4095 words, and the unscaled forms run
// from -256 to 255. Index extension comes before the shift: uxtw #2 keeps only the low half of
// 0xffffffff00000002 and adds 8, while sxtw #2 reads 0xffffffff as -1 and subtracts 4. The row
// with xzr as index sets sp to 0x1000, so a decoder that took sp for it would be off by that much.
// A w store drops the upper half of its register.
const TakenCase taken_cases[] = {
    {"ldr w0, [x1]", {{1, 0x7f0020200034}}, load(4, 0x7f0020200034, 0)},
    {"ldr w3, [x2, #4]", {{2, 0x7f0020204000}}, load(4, 0x7f0020204004, 3)},
    {"ldr w30, [sp, #16380]", {{sp_or_zr, 0x7f0020200000}}, load(4, 0x7f0020203ffc, 30)},
    {"ldur w4, [x5, #-4]", {{5, 0x7f0020200008}}, load(4, 0x7f0020200004, 4)},
    {"ldur w6, [sp, #-256]", {{sp_or_zr, 0x7f0020200100}}, load(4, 0x7f0020200000, 6)},
    {"ldur w7, [x8, #255]", {{8, 0x7f0020200001}}, load(4, 0x7f0020200100, 7)},
    {"str w1, [x2]", {{1, 0xffffffffdeadbeef}, {2, 0x7f002020001c}}, store(4, 0x7f002020001c, 0xdeadbeef)},
    {"str w12, [x0, #0x28]", {{0, 0x7f0020200000}, {12, 0x100}}, store(4, 0x7f0020200028, 0x100)},
    {"str w0, [sp, #8]", {{0, 0x30}, {sp_or_zr, 0x7f0020204000}}, store(4, 0x7f0020204008, 0x30)},
    {"str wzr, [x19, #0x1c]", {{19, 0x7f0020200000}}, store(4, 0x7f002020001c, 0)},
    {"stur w29, [x30, #-8]", {{29, 7}, {30, 0x7f0020200010}}, store(4, 0x7f0020200008, 7)},
    {"ldrsw x9, [x10, #8]", {{10, 0x7f0020003000}}, signed_load(4, 0x7f0020003008, 9)},
    {"ldr wzr, [x0]", {{0, 0x7f0020200034}}, load(4, 0x7f0020200034, sp_or_zr)},
    {"ldr w0, [x1, x2, lsl #2]", {{1, 0x7f0020200000}, {2, 13}}, load(4, 0x7f0020200034, 0)},
    {"str w3, [x4, x5, lsl #2]",
     {{3, 1u << 8}, {4, 0x7f0020200000}, {5, 7}},
     store(4, 0x7f002020001c, 1u << 8)},
    {"ldr w5, [x6, x7]", {{6, 0x7f0020204000}, {7, 4}}, load(4, 0x7f0020204004, 5)},
    {"ldr w8, [x9, w10, uxtw #2]",
     {{9, 0x7f0020200000}, {10, 0xffffffff00000002}},
     load(4, 0x7f0020200008, 8)},
    {"ldr w8, [x9, w10, sxtw]", {{9, 0x7f0020200010}, {10, 0xfffffff0}}, load(4, 0x7f0020200000, 8)},
    {"str w11, [x12, w13, sxtw #2]",
     {{11, 5}, {12, 0x7f0020200010}, {13, 0xffffffff}},
     store(4, 0x7f002020000c, 5)},
    {"ldr w14, [x15, x16, sxtx #2]",
     {{15, 0x7f0020200010}, {16, 0xfffffffffffffffe}},
     load(4, 0x7f0020200008, 14)},
    {"ldr w17, [sp, x18]", {{sp_or_zr, 0x7f0020200000}, {18, 0x34}}, load(4, 0x7f0020200034, 17)},
    {"str wzr, [x0, x1, lsl #2]", {{0, 0x7f0020200000}, {1, 10}}, store(4, 0x7f0020200028, 0)},
    {"ldr w2, [x3, xzr]", {{3, 0x7f0020200000}, {sp_or_zr, 0x1000}}, load(4, 0x7f0020200000, 2)},
    {"ldrb w0, [x1, #3]", {{1, 0x7f0020200000}}, load(1, 0x7f0020200003, 0)},
    {"strb w2, [x3]", {{2, 0x1234}, {3, 0x7f0020200000}}, store(1, 0x7f0020200000, 0x34)},
    {"ldrb w4, [x5, x6]", {{5, 0x7f0020200000}, {6, 2}}, load(1, 0x7f0020200002, 4)},
    {"ldrh w4, [x5, #2]", {{5, 0x7f0020200000}}, load(2, 0x7f0020200002, 4)},
    {"strh wzr, [x6]", {{6, 0x7f0020200000}}, store(2, 0x7f0020200000, 0)},
    {"sturh w7, [x8, #-2]", {{7, 0x12345678}, {8, 0x7f0020200004}}, store(2, 0x7f0020200002, 0x5678)},
    {"ldrsb w7, [x8]", {{8, 0x7f0020200001}}, signed_load(1, 0x7f0020200001, 7)},
    {"ldrsh x9, [x10, x11, lsl #1]", {{10, 0x7f0020200000}, {11, 3}}, signed_load(2, 0x7f0020200006, 9)},
    {"ldr x0, [x1]", {{1, 0x7f0020200000}}, load(8, 0x7f0020200000, 0)},
    {"str x2, [x3, #8]",
     {{2, 0x0123456789abcdef}, {3, 0x7f0020200000}},
     store(8, 0x7f0020200008, 0x0123456789abcdef)},
    {"str xzr, [sp]", {{sp_or_zr, 0x7f0020200000}}, store(8, 0x7f0020200000, 0)},
    {"ldr x4, [x5, w6, uxtw #3]", {{5, 0x7f0020200000}, {6, 2}}, load(8, 0x7f0020200010, 4)},
};

TEST(MmioDecoderA64, TakesSingleLoadsAndStoresWithTheirAddressAndRegister)
{
    for (const auto& c : taken_cases) {
        SCOPED_TRACE(c.form);
        // Comparing the whole variant checks width, address, signedness and register or value at
        // once, and that the form was not refused.
        EXPECT_EQ(decode(registers_with(c.registers), encoding_word(a64_forms, c.form)), Decoded{c.access});
    }
}

struct RefusedCase {
    std::string_view form;
    // The exact text the decoder must return, so the wording is part of what is tested.
    std::string_view instruction_class;
};

// Where a form fits two classes, the row fixes which one wins. stp with writeback and ldp of q
// registers are both pairs, not writeback or SIMD. cas is encoded among the exclusives and is
// classed with them, while ldadd and swp are atomic memory operations. prfm is encoded like a
// register load but must not be taken as one. ldraa, though a load, falls into the unknown class.
const RefusedCase refused_cases[] = {
    {"ldr w0, [x1, #4]!", "A64 load/store with writeback"},
    {"ldr w0, [x1], #4", "A64 load/store with writeback"},
    {"str x0, [sp, #-16]!", "A64 load/store with writeback"},
    {"strb w0, [x1], #1", "A64 load/store with writeback"},
    {"ldtr w0, [x1]", "A64 unprivileged load/store"},
    {"sttr w0, [x1, #4]", "A64 unprivileged load/store"},
    {"ldp w0, w1, [x2]", "A64 load/store pair"},
    {"stp x29, x30, [sp, #-16]!", "A64 load/store pair"},
    {"ldnp x0, x1, [x2]", "A64 load/store pair"},
    {"ldpsw x0, x1, [x2]", "A64 load/store pair"},
    {"ldp q0, q1, [x0]", "A64 load/store pair"},
    {"ldxr w0, [x1]", "A64 exclusive or ordered load/store"},
    {"stxr w2, w0, [x1]", "A64 exclusive or ordered load/store"},
    {"ldar w0, [x1]", "A64 exclusive or ordered load/store"},
    {"stlr w0, [x1]", "A64 exclusive or ordered load/store"},
    {"ldaxr x0, [x1]", "A64 exclusive or ordered load/store"},
    {"cas w0, w1, [x2]", "A64 exclusive or ordered load/store"},
    {"ldadd w0, w1, [x2]", "A64 atomic memory operation"},
    {"swp w0, w1, [x2]", "A64 atomic memory operation"},
    {"ldr w0, .+8", "A64 pc-relative load"},
    {"ldr s0, [x0]", "A64 SIMD&FP load/store"},
    {"str q0, [x1, #16]", "A64 SIMD&FP load/store"},
    {"ld1 {v0.4s}, [x0]", "A64 SIMD&FP load/store"},
    {"prfm pldl1keep, [x0]", "A64 prefetch"},
    {"ldraa x0, [x1]", "unknown A64 instruction"},
    {"add x0, x1, x2", "unknown A64 instruction"},
    {"nop", "unknown A64 instruction"},
    {"udf #0", "unknown A64 instruction"},
};

TEST(MmioDecoderA64, RefusesOtherFormsByTheirClass)
{
    // The bases x0 to x2 hold an address the taken cases use, which leaves the form as the reason
    // for refusal.
    const A64Registers registers =
        registers_with({{0, 0x7f0020200000}, {1, 0x7f0020200000}, {2, 0x7f0020200000}});
    for (const auto& c : refused_cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(decode(registers, encoding_word(a64_forms, c.form)), Decoded{Refusal{c.instruction_class}});
    }
}

// A word load as the architecture writes it, and the pc stepped.
struct CompletionCase {
    std::string_view form;
    RegisterValues before;
    // The 32 bits read from the device, before any extension; a store ignores them.
    uint32_t loaded;
    // The expected registers without the pc, which the test sets itself. A register left out is
    // expected to be zero.
    RegisterValues after;
};

// A w load clears the upper half of its register: x3 goes from all ones to 0x80000001. ldrsw
// copies bit 31 upwards instead, so the same word becomes 0xffffffff80000001, while 0x7fffffff
// stays positive. A load into wzr changes no register, and neither does a store.
const CompletionCase completion_cases[] = {
    {"ldr w3, [x2, #4]",
     {{2, 0x7f0020204000}, {3, 0xffffffffffffffff}},
     0x80000001,
     {{2, 0x7f0020204000}, {3, 0x80000001}}},
    {"ldrsw x9, [x10, #8]",
     {{9, 1}, {10, 0x7f0020003000}},
     0x80000001,
     {{9, 0xffffffff80000001}, {10, 0x7f0020003000}}},
    {"ldrsw x9, [x10, #8]",
     {{9, 1}, {10, 0x7f0020003000}},
     0x7fffffff,
     {{9, 0x7fffffff}, {10, 0x7f0020003000}}},
    {"ldr wzr, [x0]", {{0, 0x7f0020200034}}, 0x12345678, {{0, 0x7f0020200034}}},
    {"str w1, [x2]",
     {{1, 0xdeadbeef}, {2, 0x7f002020001c}},
     0x12345678,
     {{1, 0xdeadbeef}, {2, 0x7f002020001c}}},
};

// Runs each word through decode and then complete, so the access has to carry everything complete
// needs, such as whether to extend the sign.
TEST(MmioDecoderA64, CompletesAWordAccessAndStepsThePc)
{
    for (const auto& c : completion_cases) {
        SCOPED_TRACE(c.form);
        A64Registers registers = registers_with(c.before);
        // In A64 the pc is a field of its own and not one of the numbered registers, so
        // registers_with cannot set it.
        registers.pc = 0x400100;
        const Decoded decoded = decode(registers, encoding_word(a64_forms, c.form));
        // Ends the test if there is no access to complete; std::get would throw otherwise.
        ASSERT_TRUE(std::holds_alternative<MmioAccess>(decoded));
        complete(registers, std::get<MmioAccess>(decoded), c.loaded);
        A64Registers expected = registers_with(c.after);
        expected.pc = 0x400104;
        EXPECT_EQ(registers.x, expected.x);
        // Catches a load into wzr that lands in sp, since both have the number 31.
        EXPECT_EQ(registers.sp, expected.sp);
        EXPECT_EQ(registers.pc, expected.pc);
    }
}

// The decoder accepts doublewords and bytes, but completion takes words alone. The wider load and
// the narrower store must both throw.
TEST(MmioDecoderA64, CompletesOnlyWordAccesses)
{
    A64Registers registers{};
    EXPECT_THROW(complete(registers, load(8, 0x7f0020200000, 0), 0), std::invalid_argument);
    EXPECT_THROW(complete(registers, store(1, 0x7f0020200000, 0), 0), std::invalid_argument);
}

// Fails when a64_forms holds a form that no table names. The completion cases are not collected,
// because each of their forms is already among the taken ones; a form used only there would have
// to be added.
TEST(MmioDecoderA64, EveryAssembledFormIsDecodedByATest)
{
    std::set<std::string_view> tested;
    for (const auto& c : taken_cases) {
        tested.insert(c.form);
    }
    for (const auto& c : refused_cases) {
        tested.insert(c.form);
    }
    expect_every_form_tested(a64_forms, tested);
}

}  // namespace
