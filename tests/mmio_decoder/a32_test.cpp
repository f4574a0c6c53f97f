// SPDX-License-Identifier: GPL-3.0-or-later
// The A32 decoder on the ARM assembler's own encodings.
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
#include "a32_forms.inc"
}

namespace {

using namespace boardsim::mmio;
using namespace mmio_test;

// The mode field for user mode, with the Thumb bit clear and no condition flag set.
constexpr uint32_t user_mode = 0x10;
constexpr uint32_t flag_n = 1u << 31, flag_z = 1u << 30, flag_c = 1u << 29, flag_v = 1u << 28;

using RegisterValues = std::initializer_list<std::pair<unsigned, uint32_t>>;

// Registers not listed are zero, so a decoder that picks the wrong base, index or data register
// usually ends up with a visibly different address or value. The tests build both their inputs and
// their expected register files with it.
A32Registers registers_with(RegisterValues values, uint32_t cpsr = user_mode)
{
    A32Registers registers{};
    for (const auto& [number, value] : values) {
        registers.r[number] = value;
    }
    registers.cpsr = cpsr;
    return registers;
}

struct TakenCase {
    // The assembler text, which is also the key by which encoding_word finds the instruction word
    // in a32_forms, so it must be spelled as it is there.
    std::string_view form;
    // An initializer_list only points at its values. They last as long as the table because each
    // row is written in braces directly in a static array; a list assigned from a temporary would
    // dangle.
    RegisterValues registers;
    // Loads are given as width in bytes, address and target register, stores as width, address and
    // the value to be written.
    MmioAccess access;
    // Only the rrx row needs its own value, since that shift takes in the carry flag.
    uint32_t cpsr = user_mode;
};

// Address sums wrap at 32 bits: base 0 with offset -4 gives 0xfffffffc. The shift rows aim at the
// special encodings, where an amount of 0 stands for lsr #32, asr #32 or rrx. So lsr #32 turns
// 0xffffffff into 0, asr #32 turns 0x80000000 into -1 and the address into 0x20200003, and rrx
// with carry set turns 0x8 into 0x80000004. Narrow stores keep only the low bits, as 0x1234 stored
// as a byte becomes 0x34.
const TakenCase taken_cases[] = {
    {"ldr r0, [r1]", {{1, 0x20200034}}, load(4, 0x20200034, 0)},
    {"ldr r3, [r2, #4]", {{2, 0x20204000}}, load(4, 0x20204004, 3)},
    {"ldr r12, [r14, #-8]", {{14, 0x20003008}}, load(4, 0x20003000, 12)},
    {"ldr r14, [r13, #4095]", {{13, 0x20200000}}, load(4, 0x20200fff, 14)},
    {"ldr r0, [r1, #-4]", {{1, 0}}, load(4, 0xfffffffc, 0)},
    {"str r1, [r2]", {{1, 0xdeadbeef}, {2, 0x2020001c}}, store(4, 0x2020001c, 0xdeadbeef)},
    {"str r12, [r0, #0x28]", {{0, 0x20200000}, {12, 0x100}}, store(4, 0x20200028, 0x100)},
    {"str r14, [r12, #-4]", {{12, 0x20204008}, {14, 7}}, store(4, 0x20204004, 7)},
    {"str r0, [r13]", {{0, 0x30}, {13, 0x20204000}}, store(4, 0x20204000, 0x30)},
    {"ldr r0, [r1, r2, lsl #2]", {{1, 0x20200000}, {2, 13}}, load(4, 0x20200034, 0)},
    {"str r3, [r4, r5, lsl #2]", {{3, 1u << 8}, {4, 0x20200000}, {5, 7}}, store(4, 0x2020001c, 1u << 8)},
    {"ldr r5, [r6, r7]", {{6, 0x20204000}, {7, 4}}, load(4, 0x20204004, 5)},
    {"str r8, [r9, -r10]", {{8, 0x5a}, {9, 0x20204010}, {10, 0x10}}, store(4, 0x20204000, 0x5a)},
    {"ldr r11, [r12, -r13, lsl #3]", {{12, 0x20200040}, {13, 2}}, load(4, 0x20200030, 11)},
    {"ldr r0, [r1, r2, lsr #1]", {{1, 0x20200000}, {2, 0x68}}, load(4, 0x20200034, 0)},
    {"ldr r0, [r1, r2, lsr #32]", {{1, 0x20200000}, {2, 0xffffffff}}, load(4, 0x20200000, 0)},
    {"ldr r0, [r1, r2, asr #2]", {{1, 0x20200010}, {2, 0xfffffff0}}, load(4, 0x2020000c, 0)},
    {"ldr r0, [r1, r2, asr #32]", {{1, 0x20200004}, {2, 0x80000000}}, load(4, 0x20200003, 0)},
    {"ldr r0, [r1, r2, ror #8]", {{1, 0x20000000}, {2, 0x00000020}}, load(4, 0x40000000, 0)},
    {"ldr r0, [r1, r2, rrx]", {{1, 0x20200000}, {2, 0x8}}, load(4, 0xa0200004, 0), user_mode | flag_c},
    {"ldrb r0, [r1, #3]", {{1, 0x20200000}}, load(1, 0x20200003, 0)},
    {"strb r2, [r3]", {{2, 0x1234}, {3, 0x20200000}}, store(1, 0x20200000, 0x34)},
    {"ldrb r4, [r5, r6, lsl #1]", {{5, 0x20200000}, {6, 2}}, load(1, 0x20200004, 4)},
    {"ldrh r0, [r1, #2]", {{1, 0x20200000}}, load(2, 0x20200002, 0)},
    {"strh r2, [r3, #-2]", {{2, 0x12345678}, {3, 0x20200004}}, store(2, 0x20200002, 0x5678)},
    {"strh r4, [r5, r6]", {{4, 0xffff}, {5, 0x20200000}, {6, 8}}, store(2, 0x20200008, 0xffff)},
    {"ldrsb r0, [r1]", {{1, 0x20200001}}, signed_load(1, 0x20200001, 0)},
    {"ldrsh r7, [r8, r9]", {{8, 0x20200000}, {9, 6}}, signed_load(2, 0x20200006, 7)},
};

TEST(MmioDecoderA32, TakesSingleLoadsAndStoresWithTheirAddressAndRegister)
{
    for (const auto& c : taken_cases) {
        SCOPED_TRACE(c.form);
        // The whole variant is compared, so a refusal or a failed condition does not match, nor
        // does an access with one wrong field.
        EXPECT_EQ(decode(registers_with(c.registers, c.cpsr), encoding_word(a32_forms, c.form)),
                  Decoded{c.access});
    }
}

struct RefusedCase {
    std::string_view form;
    // Compared in full with what the decoder returns, so rewording a class there means changing it
    // here too.
    std::string_view instruction_class;
};

// Several rows pin down which class wins where encodings lie close together. ldrt is encoded as a
// post-indexed load with one more bit set, yet must be called unprivileged, not writeback. push is
// stmdb on sp, so both count as load/store multiple despite the writeback. pc has a class for each
// role: base, load target and stored register. Instructions that are no load or store at all share
// the unknown class.
const RefusedCase refused_cases[] = {
    {"ldr r0, [r1, #4]!", "A32 load/store with writeback"},
    {"ldr r0, [r1], #4", "A32 load/store with writeback"},
    {"str r0, [r1, r2]!", "A32 load/store with writeback"},
    {"str r0, [r1], r2", "A32 load/store with writeback"},
    {"ldrh r0, [r1, #2]!", "A32 load/store with writeback"},
    {"strh r0, [r1], #2", "A32 load/store with writeback"},
    {"ldrt r0, [r1]", "A32 unprivileged load/store"},
    {"strbt r0, [r1]", "A32 unprivileged load/store"},
    {"ldm r0, {r1, r2}", "A32 load/store multiple"},
    {"stmdb sp!, {r4, lr}", "A32 load/store multiple"},
    {"push {r4, lr}", "A32 load/store multiple"},
    {"ldrd r0, r1, [r2]", "A32 load/store doubleword"},
    {"strd r0, r1, [r2, #8]", "A32 load/store doubleword"},
    {"ldrex r0, [r1]", "A32 exclusive load/store"},
    {"strex r2, r0, [r1]", "A32 exclusive load/store"},
    {"ldrexb r0, [r1]", "A32 exclusive load/store"},
    {"swp r0, r1, [r2]", "A32 swap"},
    {"ldr r0, [pc, #8]", "A32 pc-relative load/store"},
    {"ldr pc, [r0]", "A32 load into pc"},
    {"str pc, [r0]", "A32 store of pc"},
    {"vldr s0, [r0]", "A32 coprocessor load/store"},
    {"vstr d0, [r1, #8]", "A32 coprocessor load/store"},
    {"pld [r0]", "A32 unconditional instruction"},
    {"add r0, r1, r2", "unknown A32 instruction"},
    {"mul r0, r1, r2", "unknown A32 instruction"},
    {"udf #0", "unknown A32 instruction"},
};

TEST(MmioDecoderA32, RefusesOtherFormsByTheirClass)
{
    // The base registers r0 to r2 hold an address that the taken cases accept, so what is refused
    // is the form and not the address.
    const A32Registers registers = registers_with({{0, 0x20200000}, {1, 0x20200000}, {2, 0x20200000}});
    for (const auto& c : refused_cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(decode(registers, encoding_word(a32_forms, c.form)), Decoded{Refusal{c.instruction_class}});
    }
}

// Flags under which each condition holds, and under which it does not.
struct ConditionCase {
    std::string_view form;
    // Flag sets to be or-ed onto user mode; 0 means that no flag is set.
    std::initializer_list<uint32_t> passing;
    std::initializer_list<uint32_t> failing;
};

// Each row also sets flags its condition must ignore: strgt passes with carry alone. The signed
// conditions compare N with V, so strge passes with both set or both clear and fails with just
// one. strhi needs C set and Z clear, so C and Z together fail it. stral has no failing flags, and
// its empty list makes the second loop run zero times.
const ConditionCase condition_cases[] = {
    {"streq r1, [r2]", {flag_z, flag_z | flag_n}, {0, flag_n | flag_c | flag_v}},
    {"strne r1, [r2]", {0, flag_n | flag_c | flag_v}, {flag_z, flag_z | flag_c}},
    {"strcs r1, [r2]", {flag_c, flag_c | flag_z}, {0, flag_n | flag_z | flag_v}},
    {"strcc r1, [r2]", {0, flag_n | flag_z | flag_v}, {flag_c, flag_c | flag_z}},
    {"strmi r1, [r2]", {flag_n, flag_n | flag_v}, {0, flag_z | flag_c | flag_v}},
    {"strpl r1, [r2]", {0, flag_z | flag_c | flag_v}, {flag_n, flag_n | flag_z}},
    {"strvs r1, [r2]", {flag_v, flag_v | flag_n}, {0, flag_n | flag_z | flag_c}},
    {"strvc r1, [r2]", {0, flag_n | flag_z | flag_c}, {flag_v, flag_v | flag_c}},
    {"strhi r1, [r2]", {flag_c, flag_c | flag_n | flag_v}, {0, flag_c | flag_z, flag_z}},
    {"strls r1, [r2]", {0, flag_c | flag_z, flag_z}, {flag_c, flag_c | flag_n | flag_v}},
    {"strge r1, [r2]", {0, flag_n | flag_v, flag_z}, {flag_n, flag_v, flag_n | flag_z}},
    {"strlt r1, [r2]", {flag_n, flag_v, flag_n | flag_z}, {0, flag_n | flag_v, flag_z}},
    {"strgt r1, [r2]", {0, flag_n | flag_v, flag_c}, {flag_z, flag_z | flag_n | flag_v, flag_n, flag_v}},
    {"strle r1, [r2]", {flag_z, flag_z | flag_n | flag_v, flag_n, flag_v}, {0, flag_n | flag_v, flag_c}},
    {"stral r1, [r2]", {0, flag_n | flag_z | flag_c | flag_v}, {}},
};

// The same store is decoded under each flag set, so the flags alone decide the result.
TEST(MmioDecoderA32, EvaluatesEachConditionAgainstCpsr)
{
    for (const auto& c : condition_cases) {
        SCOPED_TRACE(c.form);
        const uint32_t word = encoding_word(a32_forms, c.form);
        for (const uint32_t flags : c.passing) {
            SCOPED_TRACE(testing::Message() << "passing flags 0x" << std::hex << flags);
            const A32Registers registers = registers_with({{1, 0x11}, {2, 0x2020001c}}, user_mode | flags);
            EXPECT_EQ(decode(registers, word), Decoded{store(4, 0x2020001c, 0x11)});
        }
        for (const uint32_t flags : c.failing) {
            SCOPED_TRACE(testing::Message() << "failing flags 0x" << std::hex << flags);
            const A32Registers registers = registers_with({{1, 0x11}, {2, 0x2020001c}}, user_mode | flags);
            // A failed condition is a result of its own, neither an access nor a refusal.
            EXPECT_EQ(decode(registers, word), Decoded{ConditionFailed{}});
        }
    }
}

// The loaded word replaces the old 0x55 in r12, the base r14 stays as it was, and the pc moves on
// by one instruction, from 0x10074 to 0x10078.
TEST(MmioDecoderA32, CompletesALoadIntoItsRegisterAndStepsThePc)
{
    A32Registers registers = registers_with({{12, 0x55}, {14, 0x20003008}, {15, 0x10074}});
    const Decoded decoded = decode(registers, encoding_word(a32_forms, "ldr r12, [r14, #-8]"));
    // Stops the test here if decoding gave no access, as std::get would throw on the next step.
    ASSERT_TRUE(std::holds_alternative<MmioAccess>(decoded));
    complete(registers, std::get<MmioAccess>(decoded), 0x80000001);
    // The pc is r15, so comparing the register array covers it as well.
    EXPECT_EQ(registers.r, registers_with({{12, 0x80000001}, {14, 0x20003008}, {15, 0x10078}}).r);
}

TEST(MmioDecoderA32, CompletesAStoreByStepping)
{
    A32Registers registers = registers_with({{1, 0xdeadbeef}, {2, 0x2020001c}, {15, 0x10074}});
    // A store has no use for the last argument. The value passed differs from the stored one, so
    // it would show up if it reached a register.
    complete(registers, store(4, 0x2020001c, 0xdeadbeef), 0x12345678);
    EXPECT_EQ(registers.r, registers_with({{1, 0xdeadbeef}, {2, 0x2020001c}, {15, 0x10078}}).r);
}

// Narrower accesses are decoded but cannot be completed. One load and one store show that both
// directions throw.
TEST(MmioDecoderA32, CompletesOnlyWordAccesses)
{
    A32Registers registers = registers_with({});
    EXPECT_THROW(complete(registers, load(1, 0x20200003, 0), 0), std::invalid_argument);
    EXPECT_THROW(complete(registers, store(2, 0x20200002, 0), 0), std::invalid_argument);
}

// Guards the tables against the assembled list: a form added to a32_forms without a row in one of
// the three tables makes this fail. A new table of cases has to be collected here too.
TEST(MmioDecoderA32, EveryAssembledFormIsDecodedByATest)
{
    std::set<std::string_view> tested;
    for (const auto& c : taken_cases) {
        tested.insert(c.form);
    }
    for (const auto& c : refused_cases) {
        tested.insert(c.form);
    }
    for (const auto& c : condition_cases) {
        tested.insert(c.form);
    }
    expect_every_form_tested(a32_forms, tested);
}

}  // namespace
