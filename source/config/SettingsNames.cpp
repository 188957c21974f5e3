/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "config/SettingsNames.h"

#include <algorithm>
#include <cstdint>

namespace
{
// A continuation byte has the pattern 10xxxxxx, so masking the top two bits must leave exactly
// 0x80.
bool isContinuation (unsigned char byte) noexcept
{
    return (byte & 0xc0) == 0x80;
}
} // namespace

bool isWellFormedText (const char* data, std::size_t size) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    std::size_t i = 0;

    while (i < size)
    {
        const auto lead = bytes[i];

        // A NUL fails the check, so text that passes can never be cut short where a reader stops
        // at a zero byte.
        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The ranges of the second byte follow the table of well-formed sequences in the Unicode
        // standard: they rule out the overlong forms, the surrogates and everything past U+10FFFF.
        std::size_t length = 0;
        // Every continuation byte is allowed in second position unless one of the special leads
        // below narrows the range; E0 needs A0 to BF, so the overlong E0 80 80 fails.
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2;
        else if (lead == 0xe0)
            length = 3, low = 0xa0;
        else if (lead == 0xed)
            length = 3, high = 0x9f;
        else if (lead >= 0xe1 && lead <= 0xef)
            length = 3;
        else if (lead == 0xf0)
            length = 4, low = 0x90;
        else if (lead >= 0xf1 && lead <= 0xf3)
            length = 4;
        else if (lead == 0xf4)
            length = 4, high = 0x8f;
        else
            return false;

        // size - i is the number of bytes left, and it is tested first so that no read goes past
        // the buffer: a lone C3 as the last byte returns false.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;

        // Only the second byte has a narrowed range; the third and fourth bytes just need the
        // 10xxxxxx pattern.
        for (std::size_t k = 2; k < length; ++k)
            if (! isContinuation (bytes[i + k]))
                return false;

        i += length;
    }

    return true;
}

namespace
{
// Writes the shortest encoding for the code point's range: U+00E9 gives 0xC3 (0xC0 | 3) and then
// 0xA9 (0x80 | 0x29). Callers pass at most U+10FFFF, so four bytes always suffice.
void appendUtf8 (std::string& text, std::uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        text += static_cast<char> (codePoint);
    }
    else if (codePoint < 0x800)
    {
        text += static_cast<char> (0xc0 | (codePoint >> 6));
        text += static_cast<char> (0x80 | (codePoint & 0x3f));
    }
    else if (codePoint < 0x10000)
    {
        text += static_cast<char> (0xe0 | (codePoint >> 12));
        text += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3f));
        text += static_cast<char> (0x80 | (codePoint & 0x3f));
    }
    else
    {
        text += static_cast<char> (0xf0 | (codePoint >> 18));
        text += static_cast<char> (0x80 | ((codePoint >> 12) & 0x3f));
        text += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3f));
        text += static_cast<char> (0x80 | (codePoint & 0x3f));
    }
}

bool isHighSurrogate (std::uint32_t unit) noexcept
{
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool isLowSurrogate (std::uint32_t unit) noexcept
{
    return unit >= 0xdc00 && unit <= 0xdfff;
}

// The framework's own decoding of UTF-16 ends the text at a NUL and turns each half of a
// surrogate pair into a code point of its own, which is no longer well-formed UTF-8.
std::string decodeUtf16 (const std::string& bytes, bool bigEndian)
{
    // The first two bytes are the byte-order mark, and the integer division drops an odd last
    // byte. The only caller has already checked for a two-byte mark, so the subtraction cannot
    // wrap.
    const auto units = (bytes.size() - 2) / 2;
    const auto unitAt = [&bytes, bigEndian] (std::size_t index) -> std::uint32_t
    {
        const auto first = static_cast<unsigned char> (bytes[2 + 2 * index]);
        const auto second = static_cast<unsigned char> (bytes[3 + 2 * index]);
        // The bytes 3D D8 give the unit 0xD83D when read little-endian and 0x3DD8 when read
        // big-endian.
        return bigEndian ? (std::uint32_t (first) << 8 | second) : (std::uint32_t (second) << 8 | first);
    };

    std::string text;
    text.reserve (units * 3 / 2);

    for (std::size_t i = 0; i < units; ++i)
    {
        const auto unit = unitAt (i);

        // A high surrogate followed by a low one makes a single code point, and the second unit is
        // then skipped. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHighSurrogate (unit) && i + 1 < units && isLowSurrogate (unitAt (i + 1)))
        {
            appendUtf8 (text, 0x10000 + ((unit - 0xd800) << 10) + (unitAt (i + 1) - 0xdc00));
            ++i;
        }
        else
        {
            // A surrogate without its partner becomes U+FFFD, so the output stays well-formed. A
            // zero unit is kept as a zero byte.
            appendUtf8 (text, isHighSurrogate (unit) || isLowSurrogate (unit) ? 0xfffd : unit);
        }
    }

    return text;
}
} // namespace

// The bytes are taken by value, so the UTF-8 mark can be erased from this copy and the copy
// returned.
std::string textOfConfigurationFile (std::string bytes)
{
    const auto startsWith = [&bytes] (const char* mark, std::size_t length)
    { return bytes.size() >= length && bytes.compare (0, length, mark, length) == 0; };

    if (startsWith ("\xef\xbb\xbf", 3))
        return bytes.erase (0, 3);

    if (startsWith ("\xff\xfe", 2))
        return decodeUtf16 (bytes, false);

    if (startsWith ("\xfe\xff", 2))
        return decodeUtf16 (bytes, true);

    return bytes;
}

bool couldBeDeviceName (const std::string& bytes) noexcept
{
    // Empty bytes would pass isWellFormedText, so an empty name has to be rejected here on its
    // own.
    if (bytes.empty() || ! isWellFormedText (bytes.data(), bytes.size()))
        return false;

    // In well-formed UTF-8 these bytes stand only for themselves.
    return std::none_of (bytes.begin(), bytes.end(),
                         [] (char c) { return static_cast<unsigned char> (c) < 0x20 || c == 0x7f; });
}

// Unlike couldBeDeviceName, this accepts an empty name and control characters other than NUL. An
// empty line therefore gives an empty juce::String.
std::optional<juce::String> settingsNameText (const std::string& bytes)
{
    if (! isWellFormedText (bytes.data(), bytes.size()))
        return std::nullopt;

    // Of known length, so that nothing past the name is read.
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

// Every matching index is collected, not just the first, so each of several devices with the same
// name is found. A name that did not convert gives an empty array.
juce::Array<int> indexesOfNamesEqualTo (const juce::StringArray& names, const std::optional<juce::String>& name)
{
    juce::Array<int> indexes;

    if (name.has_value())
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == *name)
                indexes.add (i);

    return indexes;
}
