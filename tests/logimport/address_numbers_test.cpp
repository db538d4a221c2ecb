#include "logimport/address_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvex {
namespace {

// Numbers `texts` in turn and checks each against a plain map: the first appearance of a text
// gets the next number, every later one the same number again.
void expectNumberedInOrder(AddressNumbers& numbers, const std::vector<std::string>& texts) {
    std::unordered_map<std::string, std::uint32_t> expected;
    for (const std::string& text : texts) {
        const auto [known, isNew] =
            expected.emplace(text, static_cast<std::uint32_t>(expected.size()));
        ASSERT_EQ(numbers.number(text, AddressNumbers::keyOf(text)), known->second)
            << "\"" << text << "\" " << (isNew ? "(new)" : "(again)");
    }
    EXPECT_EQ(numbers.size(), expected.size());
}

// Texts that differ only where the packing could lose them apart: the last byte, the bytes
// where the first and the last eight overlap, the length (a shorter text is not a longer one
// with zero bytes), digits against dots, and what only looks like digits and dots. The
// addresses of 8 to 15 bytes are packed, the others numbered by their bytes, in one count.
TEST(AddressNumbers, TellsEveryTextApartInOneCount) {
    const std::vector<std::string> texts = {
        "10.0.0.1",
        "10.0.0.10",
        "10.0.0.1",
        "10.0.0.100",
        "1.2.3.4",
        "192.168.100.200",
        "192.168.100.201",
        "192.168.100.20",
        "192.168.100.2",
        "192.168.10.200",
        "192.168.1.0200",
        "10.0.0.1",
        "010.000.000.001",
        "10.00.0.1",
        "........",
        "00000000",
        "0000000",
        "000000000000000",
        "0000000000000000",
        "1.2.3.4/",
        "1.2.3.4-5",
        "1.2.3.4 ",
        "1.2.3:4",
        "::1",
        "2001:db8::1",
        "",
        "a.b.c.d.e",
        "1.2.3.4",
        "192.168.100.200",
        "10.0.0.10",
        std::string("1.2.3.4\0", 8),
        "2001:db8::1",
        "1.2.3.4\x80\x80\x80",
        "9.9.9.9",
        "9.9.9.99",
        "99.9.9.9",
        "192.168.200.200",
        "10.0.0.110",
        "10.0.0.20",
        "10.0.0.111",
    };
    AddressNumbers numbers;
    expectNumberedInOrder(numbers, texts);
}

// Enough addresses for the tables to grow many times over, random ones of both kinds mixed,
// each seen several times in a random order.
TEST(AddressNumbers, KeepsItsNumbersWhileItGrows) {
    std::mt19937 random(11);
    std::vector<std::string> distinct;
    for (int i = 0; i < 60000; ++i) {
        const auto part = [&] { return std::to_string(random() % 256); };
        if (i % 16 == 0) {
            distinct.push_back("2001:db8::" + std::to_string(i));
        } else {
            distinct.push_back(part() + "." + part() + "." + part() + "." + part());
        }
    }
    std::vector<std::string> texts;
    for (int i = 0; i < 200000; ++i) {
        texts.push_back(distinct[random() % distinct.size()]);
    }
    AddressNumbers numbers;
    expectNumberedInOrder(numbers, texts);
}

}  // namespace
}  // namespace orvex
