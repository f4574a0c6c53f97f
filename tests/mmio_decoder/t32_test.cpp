// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder in Thumb state on the ARM assembler's own encodings, and the IT
// blocks that make a Thumb instruction conditional.
#include <initializer_list>
#include <set>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "assembled_forms.h"
#include "mmio_decoder.h"

namespace mmio_test {
#include "t32_forms.inc"
}

namespace {

using namespace boardsim::mmio;
using namespace mmio_test;

// Mode bits 0x10 select user mode and bit 5 is the T bit, so the value is 0x30. The condition
// flags and the IT fields are all zero, which puts a decoded instruction outside any IT block
// unless a test adds one.
constexpr uint32_t thumb_user_mode = 0x10 | 1u << 5;
// The flags take the top four bits of the CPSR, clear of the mode, T and IT bits, so a test can OR
// them into thumb_user_mode.
constexpr uint32_t flag_n = 1u << 31, flag_z = 1u << 30, flag_c = 1u << 29, flag_v = 1u << 28;

using RegisterValues = std::initializer_list<std::pair<unsigned, uint32_t>>;

// Builds a register file from number and value pairs. Numbers must be 0 to 15, with 13 as sp and
// 15 as pc, and a number given twice keeps its last value.
A32Registers registers_with(RegisterValues values, uint32_t cpsr = thumb_user_mode)
{
    // The braces zero every register that no pair names. The load completion test compares whole
    // register files and relies on this.
    A32Registers registers{};
    for (const auto& [number, value] : values) {
        registers.r[number] = value;
    }
    registers.cpsr = cpsr;
    return registers;
}

// A Thumb instruction as the tracer hands it over: its halfwords in memory
// order, the first in the low half; a 16-bit one followed by another
// instruction's bytes, which must not matter.
uint32_t instruction_word(std::string_view form)
{
    const std::vector<uint8_t> bytes = encoding(t32_forms, form);
    if (bytes.size() == 2) {
        // The filler goes into the high half, where a 32-bit form would have its second halfword.
        // For "ldr r0, [r1]", bytes 08 68, the result is 0xf8d06808, and only the low 0x6808 may
        // influence the decoder.
        return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | 0xf8d00000;
    }
    return encoding_word(t32_forms, form);
}

// ITSTATE in CPSR's bits 15:10 (IT[7:2]) and 26:25 (IT[1:0]).
constexpr uint32_t with_it_state(uint32_t cpsr, uint32_t it)
{
    // The IT fields are ORed in, so they must be clear in cpsr beforehand. For 0x47, the state of
    // "ittee mi", the upper six bits 0x11 go to bit 10 as 0x4400 and the lower two, 3, go to bit
    // 25 as 0x6000000.
    return cpsr | (it >> 2 & 0x3f) << 10 | (it & 3) << 25;
}
// Inverse of with_it_state: it joins the two split fields again. Zero means that no IT block is
// active.
constexpr uint32_t it_state_of(uint32_t cpsr) { return (cpsr >> 10 & 0x3f) << 2 | (cpsr >> 25 & 3); }

// The registers member is an initializer_list, which does not own its pairs. Brace-initialising
// the table at namespace scope gives the pairs the table's lifetime; a case assembled from a local
// list would be left dangling.
struct TakenCase {
    std::string_view form;
    RegisterValues registers;
    MmioAccess access;
};

// Narrow encodings pass length 2 and wide ones take the default of 4, even without ".w" in the
// text, as with the negative offset in "ldr r0, [r1, #-4]". Shifted indexes are worked out by
// hand: 13 with lsl #2 adds 0x34. Stores expect the value cut to the access size, so a strb of
// 0x1234 stores 0x34.
const TakenCase taken_cases[] = {
    {"ldr r0, [r1]", {{1, 0x20200034}}, load(4, 0x20200034, 0, 2)},
    {"ldr r3, [r2, #124]", {{2, 0x20204000}}, load(4, 0x2020407c, 3, 2)},
    {"str r7, [r6, #4]", {{6, 0x20204000}, {7, 0xdeadbeef}}, store(4, 0x20204004, 0xdeadbeef, 2)},
    {"ldr r0, [r1, r2]", {{1, 0x20200000}, {2, 0x34}}, load(4, 0x20200034, 0, 2)},
    {"str r3, [r4, r5]", {{3, 1}, {4, 0x20200000}, {5, 0x1c}}, store(4, 0x2020001c, 1, 2)},
    {"ldr r2, [sp, #1020]", {{13, 0x20200000}}, load(4, 0x202003fc, 2, 2)},
    {"str r1, [sp, #8]", {{1, 5}, {13, 0x20204000}}, store(4, 0x20204008, 5, 2)},
    {"ldr.w r8, [r1]", {{1, 0x20003004}}, load(4, 0x20003004, 8)},
    {"ldr.w r0, [r9, #4095]", {{9, 0x20200000}}, load(4, 0x20200fff, 0)},
    {"str.w r10, [r0, #0x28]", {{0, 0x20200000}, {10, 1u << 17}}, store(4, 0x20200028, 1u << 17)},
    {"ldr r0, [r1, #-4]", {{1, 0x20204004}}, load(4, 0x20204000, 0)},
    {"str r12, [r14, #-255]", {{12, 9}, {14, 0x202000ff}}, store(4, 0x20200000, 9)},
    {"ldr.w r0, [r1, r2]", {{1, 0x20200000}, {2, 0x34}}, load(4, 0x20200034, 0)},
    {"ldr.w r3, [r4, r5, lsl #2]", {{4, 0x20200000}, {5, 13}}, load(4, 0x20200034, 3)},
    {"str.w r6, [r7, r8, lsl #3]", {{6, 0x40}, {7, 0x20200000}, {8, 4}}, store(4, 0x20200020, 0x40)},
    {"str.w r11, [r12, r1, lsl #1]", {{1, 0x14}, {11, 2}, {12, 0x20200000}}, store(4, 0x20200028, 2)},
    {"ldrb r0, [r1, #31]", {{1, 0x20200000}}, load(1, 0x2020001f, 0, 2)},
    {"strb r2, [r3]", {{2, 0x1234}, {3, 0x20200000}}, store(1, 0x20200000, 0x34, 2)},
    {"ldrh r4, [r5, #62]", {{5, 0x20200000}}, load(2, 0x2020003e, 4, 2)},
    {"strh r6, [r7, r1]", {{1, 2}, {6, 0x12345678}, {7, 0x20200000}}, store(2, 0x20200002, 0x5678, 2)},
    {"ldrsb r0, [r1, r2]", {{1, 0x20200000}, {2, 1}}, signed_load(1, 0x20200001, 0, 2)},
    {"ldrsh r3, [r4, r5]", {{4, 0x20200000}, {5, 6}}, signed_load(2, 0x20200006, 3, 2)},
    {"ldrb.w r0, [r8]", {{8, 0x20200003}}, load(1, 0x20200003, 0)},
    {"strb.w r1, [r2, #4095]", {{1, 0xff}, {2, 0x20200000}}, store(1, 0x20200fff, 0xff)},
    {"ldrh.w r3, [r4, #-2]", {{4, 0x20200004}}, load(2, 0x20200002, 3)},
    {"ldrsb.w r5, [r6, #1]", {{6, 0x20200000}}, signed_load(1, 0x20200001, 5)},
    {"ldrsh.w r7, [r8, r9, lsl #1]", {{8, 0x20200000}, {9, 3}}, signed_load(2, 0x20200006, 7)},
};

TEST(MmioDecoderT32, TakesSingleLoadsAndStoresWithTheirAddressRegisterAndLength)
{
    for (const auto& c : taken_cases) {
        SCOPED_TRACE(c.form);
        // Both sides are Decoded values, so a refusal or a failed condition counts as a mismatch
        // too.
        EXPECT_EQ(decode(registers_with(c.registers), instruction_word(c.form)), Decoded{c.access});
    }
}

struct RefusedCase {
    std::string_view form;
    std::string_view instruction_class;
};

// The class text must match the decoder's wording exactly. Some neighbours differ only in a
// register field: a word load with pc as destination is a load into pc, while the same field in a
// byte load makes a preload. The IT instruction itself is refused here; its effect on later
// instructions is tested through the CPSR.
const RefusedCase refused_cases[] = {
    {"ldr r0, [r1, #4]!", "T32 load/store with writeback"},
    {"ldr r0, [r1], #4", "T32 load/store with writeback"},
    {"str r0, [r1, #-4]!", "T32 load/store with writeback"},
    {"strb.w r0, [r1, #1]!", "T32 load/store with writeback"},
    {"ldrb.w r0, [r1], #1", "T32 load/store with writeback"},
    {"ldrt r0, [r1]", "T32 unprivileged load/store"},
    {"strbt r0, [r1, #2]", "T32 unprivileged load/store"},
    {"ldm r0, {r1, r2}", "T32 load/store multiple"},
    {"stmia r0!, {r1, r2}", "T32 load/store multiple"},
    {"ldm.w r0, {r1, r8}", "T32 load/store multiple"},
    {"push {r4, lr}", "T32 load/store multiple"},
    {"pop {r4, pc}", "T32 load/store multiple"},
    {"push.w {r4, r8, lr}", "T32 load/store multiple"},
    {"ldrd r0, r1, [r2]", "T32 load/store doubleword"},
    {"strd r0, r1, [sp, #8]", "T32 load/store doubleword"},
    {"ldrex r0, [r1]", "T32 exclusive load/store"},
    {"strexb r2, r0, [r1]", "T32 exclusive load/store"},
    {"ldr r0, [pc, #8]", "T32 pc-relative load/store"},
    {"ldr.w r0, [pc, #-8]", "T32 pc-relative load/store"},
    {"ldr.w pc, [r0]", "T32 load into pc"},
    {"pld [r0]", "T32 preload"},
    {"pld [r0, #-4]", "T32 preload"},
    {"vldr s0, [r0]", "T32 coprocessor load/store"},
    {"vstr d0, [r1, #8]", "T32 coprocessor load/store"},
    {"vld1.32 {d0}, [r0]", "T32 SIMD element load/store"},
    {"tbb [r0, r1]", "unknown T32 instruction"},
    {"add r0, r1", "unknown T32 instruction"},
    {"add.w r0, r1, r2", "unknown T32 instruction"},
    {"udf #0", "unknown T32 instruction"},
    {"it eq", "unknown T32 instruction"},
};

TEST(MmioDecoderT32, RefusesOtherFormsByTheirClass)
{
    // One register file serves every case, since the refusal depends on the form and not on the
    // addresses.
    const A32Registers registers = registers_with({{0, 0x20200000}, {1, 0x20200000}, {2, 0x20200000}});
    for (const auto& c : refused_cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(decode(registers, instruction_word(c.form)), Decoded{Refusal{c.instruction_class}});
    }
}

TEST(MmioDecoderT32, ReadsTwoOrFourBytesByTheFirstHalfword)
{
    for (const auto& c : taken_cases) {
        SCOPED_TRACE(c.form);
        const std::vector<uint8_t> bytes = encoding(t32_forms, c.form);
        // A form missing from the assembled file gives an empty vector, so the test must stop here
        // before indexing the bytes.
        ASSERT_FALSE(bytes.empty());
        const auto first = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        // In Thumb state a first halfword whose top five bits are 11101, 11110 or 11111 starts a
        // four-byte instruction. So 0x6808, starting 01101, is two bytes long and 0xf8d1, starting
        // 11111, is four.
        EXPECT_EQ(a32_instruction_length(registers_with({}), first), bytes.size());
        // Mode 0x10 without the T bit is ARM state, where the same halfword must give four bytes
        // whatever its bits are.
        EXPECT_EQ(a32_instruction_length(registers_with({}, 0x10), first), 4u) << "in ARM state";
    }
}

// An IT block as the assembler encodes it, the flags it runs under, and which
// of its instructions (each `str r1, [r2]`) make their access.
struct ItBlockCase {
    // The size of executes must equal the number of instructions the IT mnemonic covers, one to
    // four, because the test loop runs that many and then expects the block to be over.
    std::string_view it;
    uint32_t flags;
    std::vector<bool> executes;
};

// Each block runs once with its condition true and once with it false. For "iteee gt", which needs
// Z clear and N equal to V, no flags pass the first instruction, while N alone fails it and passes
// the other three.
const ItBlockCase it_block_cases[] = {
    {"it eq", flag_z, {true}},
    {"it eq", 0, {false}},
    {"ite ne", 0, {true, false}},
    {"ite ne", flag_z, {false, true}},
    {"itet cs", flag_c, {true, false, true}},
    {"itet cs", 0, {false, true, false}},
    {"ittee mi", flag_n, {true, true, false, false}},
    {"ittee mi", flag_v, {false, false, true, true}},
    {"iteee gt", 0, {true, false, false, false}},
    {"iteee gt", flag_n, {false, true, true, true}},
};

// Runs the block's instructions as the board meets them: a passing one is
// completed (which moves the block on); a failing one the processor skips,
// moving the block on too, as ITAdvance does after any instruction in it.
TEST(MmioDecoderT32, FollowsAnItBlockInstructionByInstruction)
{
    const uint32_t store_word = instruction_word("str r1, [r2]");
    for (const auto& c : it_block_cases) {
        SCOPED_TRACE(testing::Message() << c.it << " under flags 0x" << std::hex << c.flags);
        // The low byte of the IT instruction, first in memory, holds the condition and mask, which
        // is just the state the processor starts the block with.
        const uint32_t it = encoding(t32_forms, c.it).at(0);
        A32Registers registers = registers_with({{1, 0x11}, {2, 0x2020001c}, {15, 0x10400}},
                                                with_it_state(thumb_user_mode | c.flags, it));
        for (size_t i = 0; i < c.executes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "instruction " << i);
            const Decoded decoded = decode(registers, store_word);
            if (c.executes[i]) {
                ASSERT_EQ(decoded, Decoded{store(4, 0x2020001c, 0x11, 2)});
                complete(registers, std::get<MmioAccess>(decoded), 0);
            } else {
                ASSERT_EQ(decoded, Decoded{ConditionFailed{}});
                // A failed condition yields no access to complete, so one of the same length is
                // made by hand to move the pc and the IT state on.
                complete(registers, store(4, 0x2020001c, 0x11, 2), 0);
            }
        }
        // For "ittee mi" the state goes 0x47, 0x4e, 0x5c, 0x58 and then 0. The low five bits shift
        // left each time, until the low three are zero and the whole state is cleared.
        EXPECT_EQ(it_state_of(registers.cpsr), 0u) << "the block is over";
        EXPECT_EQ(registers.cpsr, thumb_user_mode | c.flags);
        // Skipped instructions count as well: each narrow store moves the pc by 2, so a block of
        // four ends at 0x10408.
        EXPECT_EQ(registers.r[15], 0x10400 + 2 * c.executes.size());
        EXPECT_EQ(decode(registers, store_word), Decoded{store(4, 0x2020001c, 0x11, 2)}) << "after the block";
    }
}

TEST(MmioDecoderT32, CompletesALoadIntoItsRegisterAndStepsByItsLength)
{
    // The unsigned suffix is needed because pc_after later goes into a braced list of uint32_t
    // values, where a signed int would be a narrowing error.
    for (const auto& [form, pc_after] : {std::pair{"ldr r0, [r1]", 0x10076u}, {"ldr.w r8, [r1]", 0x10078u}}) {
        SCOPED_TRACE(form);
        A32Registers registers = registers_with({{1, 0x20003004}, {15, 0x10074}});
        const Decoded decoded = decode(registers, instruction_word(form));
        ASSERT_TRUE(std::holds_alternative<MmioAccess>(decoded));
        complete(registers, std::get<MmioAccess>(decoded), 0x80000001);
        const unsigned destination = std::get<MmioAccess>(decoded).destination;
        // Comparing the whole register file also shows that the base register and all unrelated
        // registers kept their values.
        EXPECT_EQ(registers.r,
                  registers_with({{1, 0x20003004}, {destination, 0x80000001}, {15, pc_after}}).r);
        EXPECT_EQ(registers.cpsr, thumb_user_mode);
    }
}

TEST(MmioDecoderT32, EveryAssembledFormIsDecodedByATest)
{
    // The store used inside the IT blocks is in neither table, so it is entered by hand.
    std::set<std::string_view> tested{"str r1, [r2]"};
    for (const auto& c : taken_cases) {
        tested.insert(c.form);
    }
    for (const auto& c : refused_cases) {
        tested.insert(c.form);
    }
    for (const auto& c : it_block_cases) {
        tested.insert(c.it);
    }
    expect_every_form_tested(t32_forms, tested);
}

}  // namespace
