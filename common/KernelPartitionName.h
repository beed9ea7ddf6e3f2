#pragma once

// Plain C++ (no Qt), shared by the controller and the Linux stand-ins and helper.

#include <string_view>

namespace kernel_partition_name {

template <typename CharT>
bool isDigit(CharT c) {
    return c >= CharT('0') && c <= CharT('9');
}

template <typename CharT>
bool isDigits(std::basic_string_view<CharT> text) {
    if (text.empty()) {
        return false;
    }
    for (CharT c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// A kernel partition number: digits without a leading zero.
template <typename CharT>
bool isPartitionNumber(std::basic_string_view<CharT> text) {
    return isDigits(text) && text.front() != CharT('0');
}

template <typename CharT>
bool isLowerLetters(std::basic_string_view<CharT> text) {
    if (text.empty()) {
        return false;
    }
    for (CharT c : text) {
        if (c < CharT('a') || c > CharT('z')) {
            return false;
        }
    }
    return true;
}

// When `text` begins with the ASCII `prefix`, drops it from `text` and returns true.
template <typename CharT>
bool consumePrefix(std::basic_string_view<CharT>& text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (text[i] != CharT(prefix[i])) {
            return false;
        }
    }
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace kernel_partition_name

// The kernel's names of partitions: sdb1, hda3, vdc2, xvda1 (letters, then the partition number)
// and nvme0n1p3, mmcblk0p1, loop0p1 (a numbered disk, "p", then the partition number). Nothing
// else: no whole disk (sdb, nvme0n1), no "/", "..", comma or space can pass.
template <typename CharT>
bool isKernelPartitionName(std::basic_string_view<CharT> text) {
    using namespace kernel_partition_name;
    for (std::string_view prefix : {"sd", "hd", "vd", "xvd"}) {
        std::basic_string_view<CharT> rest = text;
        if (consumePrefix(rest, prefix)) {
            size_t letters = 0;
            while (letters < rest.size() && !isDigit(rest[letters])) {
                ++letters;
            }
            return isLowerLetters(rest.substr(0, letters)) &&
                   isPartitionNumber(rest.substr(letters));
        }
    }
    std::basic_string_view<CharT> rest = text;
    if (consumePrefix(rest, "nvme")) {
        const size_t n = rest.find(CharT('n'));
        if (n == std::basic_string_view<CharT>::npos || !isDigits(rest.substr(0, n))) {
            return false;
        }
        rest.remove_prefix(n + 1);
    } else if (!consumePrefix(rest, "mmcblk") && !consumePrefix(rest, "loop")) {
        return false;
    }
    const size_t p = rest.find(CharT('p'));
    return p != std::basic_string_view<CharT>::npos && isDigits(rest.substr(0, p)) &&
           isPartitionNumber(rest.substr(p + 1));
}
