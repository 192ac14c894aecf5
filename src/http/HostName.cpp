/*
 * Turns a UTF-8 host name into the ASCII form requests carry: a pure-ASCII name is only
 * lower-cased, and anything else goes through libidn2's UTS #46 lookup, with an empty result on
 * failure.
 */
#include "http/HostName.h"

#include <idn2.h>

#include <cstdlib>

namespace gleaner {

std::string AsciiHostName(std::string_view utf8Host) {
    bool ascii = true;
    for (unsigned char c : utf8Host)
        ascii = ascii && c < 0x80 && c != 0;
    if (ascii) {
        std::string lower(utf8Host);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    if (utf8Host.find('\0') != std::string_view::npos)
        return {};
    // libidn2's UTF-8 entry point does not depend on the locale, unlike libcurl's own conversion.
    const std::string input(utf8Host);
    char* output = nullptr;
    const int result = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                                      reinterpret_cast<uint8_t**>(&output), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    std::string asciiName;
    if (result == IDN2_OK && output)
        asciiName = output;
    // Freed whether or not the lookup succeeded.
    idn2_free(output);
    return asciiName;
}

} // namespace gleaner
