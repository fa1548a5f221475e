// Files holding one archived record, packed or XML by their name: opening, the header
// and the footer, and saving whole or not at all.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "foundation/archive.h"
#include "foundation/xml_archive.h"

// A name whose extension is ".xml" in any case names the text form; any other the packed.
bool names_text_form(const std::string& path);

// Reads the file in the form its name gives: packed through the zlib stream with the
// archive header checked, or text between the XML header and footer. io::open_error,
// io::read_error for a stream failure of the text form, and what the archives and the
// record readers throw; a packed stream that goes on for more than 64 MiB after the
// record is io::invalid_format.
void read_archive_file(const std::string& path,
                       const std::function<void(io::archive_reader&)>& read_packed,
                       const std::function<void(io::xml_archive_reader&)>& read_text);

// Whether a failure of read_archive_file says that the file is there but its contents
// are not whole (cut short, damaged, not such a file): the errors of the streams and
// archives over the bytes, not those of opening or reading the file itself.
bool is_damaged_record_error(const std::exception& error);

// Writes the file in the form its name gives (packed: header, zlib at the default level;
// text: header, record, footer). The file is replaced whole or not at all: a failure
// (io::open_error, io::write_error, or what the record writer throws) leaves the old one.
void write_archive_file(const std::string& path,
                        const std::function<void(io::archive_writer&)>& write_packed,
                        const std::function<void(io::xml_archive_writer&)>& write_text);
