// The interface texts: every caption, menu item and tooltip is a key looked up
// here, in the table that start-up fills from the "messages.txt" files.
#pragma once

#include <string>
#include <string_view>

// Adds the entries of one "messages.txt" (UTF-8 path) to the table; an entry
// replaces an earlier one of the same key. A file that cannot be opened or read
// adds nothing, and nothing is reported.
//
// The file is UTF-8, optionally after the byte order mark EF BB BF. Lines end
// at a line feed, one carriage return before it dropped. Only a line whose
// first byte is an ASCII letter counts, so comments need no syntax of their
// own; it splits at its first "=" into key and value, both kept byte for byte
// (no trimming, no escapes). A line without "=" is ignored.
void load_string_table(const std::string& path);

// The text of the key; a key without an entry reads as itself, each byte
// widened to one UTF-16 unit. Start-up fills the table before any other thread
// exists and nothing changes it afterwards, so reads need no lock.
std::u16string translate(std::string_view key);
