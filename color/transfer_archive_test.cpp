// Look-up table and colour correction in both archives: the documented bytes and
// text, hand-written records of every older class version read into the
// current form, and stored values that must be refused or limited.
#include "color/transfer_archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/io_exception.h"
#include "foundation/packed_bytes.h"
#include "foundation/record_fixture.h"

namespace img {
namespace {

using bytes = std::vector<std::uint8_t>;
using io::testing::from_packed;
using io::testing::from_text;
using io::testing::packed_bytes;
using io::testing::packed_of;
using io::testing::record_fixture;
using io::testing::text_of;

// Every stored member of a transfer, in its stored order.
std::string summary(const transfer& t) {
  std::ostringstream s;
  const auto three = [&](const char* name, std::int32_t (transfer::*get)(int) const) {
    s << ' ' << name << '=' << (t.*get)(0) << ',' << (t.*get)(1) << ',' << (t.*get)(2);
  };
  // The table appears only as its name and the sizes of its 1-D and 3-D vectors, for example
  // "cube":3072/0. Tests that care about the entries or the sRGB flags must compare lookup_table()
  // as well.
  s << "code=" << t.color_space_code() << " flag=" << t.spare_flag() << " table=\""
    << t.lookup_table_name() << "\":" << t.lookup_table().lookup1.size() << '/'
    << t.lookup_table().lookup3.size();
  three("exposure", &transfer::exposure);
  s << " temperature=" << t.temperature();
  three("lift", &transfer::lift);
  three("gamma", &transfer::gamma);
  three("gain", &transfer::gain);
  three("brightness", &transfer::brightness);
  three("contrast", &transfer::contrast);
  s << " soft_clip=" << t.soft_clip();
  three("hue", &transfer::hue);
  three("saturation", &transfer::saturation);
  s << " disabled=" << t.cc_disabled();
  return s.str();
}

// The values rise from 1e-9 to just above 1 and are all distinct, so a swapped or shifted block
// shows up. Few of them are short decimals, so exact equality after a text round trip also fails
// if the text drops digits.
std::vector<double> ramp1d() {
  std::vector<double> v(table1d_size);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) / 3071 + 1e-9;
  return v;
}

std::vector<std::uint16_t> ramp3d() {
  std::vector<std::uint16_t> v(table3d_size);
  // The remainder keeps the entries within 0 to 16383, so the limiting on read leaves them alone.
  // They wrap after entry 442: entry 443 is 16391 - 16384 = 7.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>((i * 37) % 16384);
  return v;
}

// A transfer with every member away from its default.
transfer busy() {
  // The tens digit tells the member and the last digit the channel: gain is 40, 41, 42. A mixed-up
  // member or channel is therefore visible in the summary. Used as the start value of a read, it
  // also exposes members that the reader forgets to overwrite.
  transfer t;
  t.set_color_space_code(220);
  t.set_spare_flag(true);
  t.set_lookup_table("busy", lookup_table::from_table3d(ramp3d().data(), true));
  for (int c = 0; c < 3; ++c) {
    t.set_exposure(c, 10 + c);
    t.set_lift(c, 20 + c);
    t.set_gamma(c, 30 + c);
    t.set_gain(c, 40 + c);
    t.set_brightness(c, 50 + c);
    t.set_contrast(c, 60 + c);
    t.set_hue(c, 70 + c);
    t.set_saturation(c, 80 + c);
  }
  t.set_temperature(3000);
  t.set_soft_clip(90);
  t.set_cc_disabled(true);
  return t;
}

// Reads the fixture in both encodings into copies of start.
template <class T, class Check>
void read_both(const record_fixture& f, const T& start, Check check) {
  // The label goes into the failure message, since the same check runs once for each encoding.
  check(from_packed(f, start), "packed");
  check(from_text(f, start), "text");
}

// ---- look-up table

TEST(lookup_table_archive, version_2_bytes_and_text) {
  lookup_table t;
  // The vectors are filled directly, which allows a table of two entries and one value, small
  // enough to spell out byte by byte.
  t.lookup3 = {1, 16383};
  t.sRGB_output3 = true;
  t.lookup1 = {0.5};
  packed_bytes expected;
  // In order: class version 2, a count of 2, the entries low byte first (1 is 01 00, 16383 is
  // 0x3FFF and so FF 3F), the flag 1, a count of 1, the double 0.5 and the flag 0.
  expected.i32(2).seq(2).u8(1).u8(0).u8(0xFF).u8(0x3F).u8(1).seq(1).f64(0.5).u8(0);
  EXPECT_EQ(packed_of(t), expected.bytes);
  EXPECT_EQ(text_of(t, "lut"),
            "<r v=\"2\" name=\"lut\">\n"
            "  <q size=\"2\" name=\"lookup3\">\n"
            "    <f name=\"[0]\">1</f>\n"
            "    <f name=\"[1]\">16383</f>\n"
            "  </q>\n"
            "  <f name=\"sRGB_output3\">1</f>\n"
            "  <q size=\"1\" name=\"lookup1\">\n"
            "    <f name=\"[0]\">0.5</f>\n"
            "  </q>\n"
            "  <f name=\"sRGB_output1\">0</f>\n"
            "</r>\n");
}

TEST(lookup_table_archive, full_tables_round_trip_in_both_encodings) {
  const lookup_table one = lookup_table::from_table1d(ramp1d().data(), true);
  const lookup_table three = lookup_table::from_table3d(ramp3d().data(), true);
  // The default table covers the case in which both vectors are stored with a count of zero.
  for (const lookup_table& t : {one, three, lookup_table()}) {
    EXPECT_EQ(from_packed<lookup_table>(packed_of(t)), t);
    EXPECT_EQ(from_text<lookup_table>(text_of(t, "t")), t);
  }
}

TEST(lookup_table_archive, version_0_holds_three_arrays_of_1024_doubles) {
  const std::vector<double> values = ramp1d();
  record_fixture f;
  f.begin(0);
  for (int c = 0; c < 3; ++c)
    f.doubles(std::vector<double>(values.begin() + c * 1024, values.begin() + (c + 1) * 1024));
  f.end();
  // The start value holds a 3-D table, so the null table3d() below proves that the old record
  // replaces the whole table and not just its 1-D part.
  read_both(f, lookup_table::from_table3d(ramp3d().data(), true),
            [&](const lookup_table& t, const char* how) {
              EXPECT_EQ(t, lookup_table::from_table1d(values.data(), false)) << how;
              EXPECT_EQ(t.table3d(), nullptr) << how;
            });
  // One array short of its 1024 values is refused before its elements.
  record_fixture short_array;
  // The record needs neither the other two arrays nor an end, because the read throws at the first
  // count.
  short_array.begin(0).doubles(std::vector<double>(1023, 0.5));
  EXPECT_THROW(from_packed<lookup_table>(short_array), io::invalid_array_size);
  EXPECT_THROW(from_text<lookup_table>(short_array), io::invalid_array_size);
}

TEST(lookup_table_archive, version_1_converts_its_3d_log_codes) {
  record_fixture f;
  // On the log curve, code 95 is linear 0 and 685 is linear 1, which the fixed form holds as 512
  // and 4608. Code 0 lies a little below black and gives 489. Code 1023 stands for about 13.5 in
  // linear light, beyond what the fixed form can hold, and ends at 16383.
  f.begin(1).u16s({95, 685, 1023, 0}).boolean(true).doubles({}).boolean(false).end();
  read_both(f, lookup_table(), [](const lookup_table& t, const char* how) {
    EXPECT_EQ(t.lookup3, (std::vector<std::uint16_t>{512, 4608, 16383, 489})) << how;
    EXPECT_TRUE(t.sRGB_output3) << how;
  });
  // Without 3-D table nothing is converted and the 1-D table stays as stored.
  const std::vector<double> values = ramp1d();
  record_fixture one_d;
  one_d.begin(1).u16s({}).boolean(false).doubles(values).boolean(true).end();
  read_both(one_d, lookup_table(), [&](const lookup_table& t, const char* how) {
    EXPECT_EQ(t, lookup_table::from_table1d(values.data(), true)) << how;
  });
}

TEST(lookup_table_archive, stored_values_are_limited_or_refused) {
  record_fixture high;
  // 16384 is the first value above the limit and 20000 is well beyond it; 5 shows that entries
  // within the range pass unchanged.
  high.begin(2).u16s({20000, 5, 16384}).boolean(false).doubles({}).boolean(false).end();
  read_both(high, lookup_table(), [](const lookup_table& t, const char* how) {
    EXPECT_EQ(t.lookup3, (std::vector<std::uint16_t>{16383, 5, 16383})) << how;
  });
  const lookup_table before = lookup_table::from_table1d(ramp1d().data(), true);
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    record_fixture f;
    // The bad value follows a good one, so the failure comes when part of the record has already
    // been read.
    f.begin(2).u16s({}).boolean(false).doubles({0.5, bad}).boolean(false).end();
    // Read in place: the table must not change.
    lookup_table packed = before, text = before;
    io::memory_reader bytes_in(f.packed.bytes.data(),
                               f.packed.bytes.data() + f.packed.bytes.size());
    io::archive_reader r(bytes_in);
    EXPECT_THROW(read_value(r, packed), io::invalid_format);
    std::istringstream text_in(f.text);
    io::xml_archive_reader x(text_in, "t.xml");
    EXPECT_THROW(read_value(x, text), io::invalid_format);
    EXPECT_EQ(packed, before);
    EXPECT_EQ(text, before);
  }
  record_fixture newer;
  // Version 3 is one above lookup_table_class_version. The rest is a well-formed version 2 record,
  // so the version alone can cause the refusal. Raising the class version means raising this
  // number too.
  newer.begin(3).u16s({}).boolean(false).doubles({}).boolean(false).end();
  EXPECT_THROW(from_packed<lookup_table>(newer), io::invalid_version);
}

// ---- colour correction

TEST(transfer_archive, version_7_bytes_and_text) {
  transfer t = busy();
  // An empty table takes the place of the full 3-D one, which keeps the expected bytes short
  // enough to write down.
  t.set_lookup_table("film", lookup_table());
  packed_bytes expected;
  expected.i32(7).i32(220).u8(1).str("film");
  expected.i32(2).seq(0).u8(0).seq(0).u8(0);  // the table, with its own class version
  // The exposure has a count of 3 before its channels, whereas the temperature is a bare int32
  // without one.
  expected.seq(3).i32(10).i32(11).i32(12).i32(3000);
  // The bases stand for lift, gamma, gain, brightness and contrast in stored order; the soft clip
  // then separates them from hue and saturation.
  for (const int base : {20, 30, 40, 50, 60}) expected.seq(3).i32(base).i32(base + 1).i32(base + 2);
  expected.i32(90);
  for (const int base : {70, 80}) expected.seq(3).i32(base).i32(base + 1).i32(base + 2);
  expected.u8(1);
  EXPECT_EQ(packed_of(t), expected.bytes);

  // The members under their names, in order (the table's members one level down).
  std::istringstream lines(text_of(t, "transfer"));
  std::string line, names;
  while (std::getline(lines, line)) {
    // Closing tags have no name attribute and are skipped. The root is not indented and the
    // table's members are indented by four spaces, so neither starts with two spaces and a
    // bracket. The 7 is the length of the searched text, so the name is what lies between it and
    // the next quote.
    const std::size_t at = line.find(" name=\"");
    if (line.rfind("  <", 0) == 0 && line[3] != ' ' && at != std::string::npos)
      names += line.substr(at + 7, line.find('"', at + 7) - at - 7) + ' ';
  }
  EXPECT_EQ(names,
            "color_space flag lookup_table_name lookup_table exposure temperature lift gamma gain "
            "brightness contrast soft_clip hue saturation cc_disabled ");
}

TEST(transfer_archive, round_trips_in_both_encodings_with_either_table) {
  transfer one = busy();
  one.set_lookup_table("curve", lookup_table::from_table1d(ramp1d().data(), false));
  // busy() brings a 3-D table, one a 1-D table and the default transfer none at all.
  for (const transfer& t : {busy(), one, transfer()}) {
    const transfer packed = from_packed<transfer>(packed_of(t));
    EXPECT_EQ(summary(packed), summary(t));
    // The summary shows only the table sizes, so the entries and flags need this comparison of
    // their own.
    EXPECT_EQ(packed.lookup_table(), t.lookup_table());
    const transfer text = from_text<transfer>(text_of(t, "t"));
    EXPECT_EQ(summary(text), summary(t));
    EXPECT_EQ(text.lookup_table(), t.lookup_table());
    EXPECT_EQ(text.table3d_checksum(), t.table3d_checksum());
  }
  // Two corrections in one archive: each class version stands once.
  const bytes two = io::testing::written([&](io::archive_writer& w) {
    write_value(w, busy());
    write_value(w, one);
  });
  io::memory_reader in(two.data(), two.data() + two.size());
  // One reader must serve both records: the second does not repeat the class versions, so they
  // have to be remembered from the first.
  io::archive_reader r(in);
  transfer a, b;
  read_value(r, a);
  read_value(r, b);
  EXPECT_EQ(summary(a), summary(busy()));
  EXPECT_EQ(summary(b), summary(one));
  // Nothing left over means that the two reads together took exactly the bytes that the two writes
  // produced.
  EXPECT_EQ(in.remaining(), 0);
}

TEST(transfer_archive, older_versions_read_into_the_current_form) {
  const std::vector<double> lut = ramp1d();
  // This is a complete nested record with its own class version 2, whatever the version of the
  // transfer around it.
  const auto empty_table = [](record_fixture& f) {
    f.begin(2).u16s({}).boolean(false).doubles({}).boolean(false).end();
  };
  struct old_record {
    const char* what;
    record_fixture f;
    const char* expected;
  };
  // The check after the loop picks cases[4], so the version 3 case with the inline table must stay
  // fifth; new cases belong after it.
  std::vector<old_record> cases;
  {
    record_fixture f;
    f.begin(7).i32(100).boolean(false).str("");
    empty_table(f);
    // The stored temperature of 100 has to come out as 1000.
    f.ints({0, 0, 0}).i32(100);  // below the setter's 1000 K
    f.ints({0, 0, 0}).ints({100, 100, 100}).ints({100, 100, 100}).ints({0, 0, 0});
    f.ints({0, 0, 0}).i32(0).ints({0, 0, 0}).ints({100, 100, 100}).boolean(false).end();
    cases.push_back({"7, temperature clamped", f,
                     "code=100 flag=0 table=\"\":0/0 exposure=0,0,0 temperature=1000 "
                     "lift=0,0,0 gamma=100,100,100 gain=100,100,100 brightness=0,0,0 "
                     "contrast=0,0,0 soft_clip=0 hue=0,0,0 saturation=100,100,100 disabled=0"});
  }
  {
    record_fixture f;
    f.begin(6).i32(100).boolean(false).str("lut");
    empty_table(f);
    // With no temperature stored, the lift 4, 5, 6 follows the exposure directly. A reader that
    // expected a temperature would shift every later member.
    f.ints({1, 2, 3}).ints({4, 5, 6}).ints({7, 8, 9}).ints({10, 11, 12}).ints({13, 14, 15});
    f.ints({16, 17, 18}).i32(40).ints({19, 20, 21}).ints({22, 23, 24}).boolean(true).end();
    cases.push_back({"6: no temperature", f,
                     "code=100 flag=0 table=\"lut\":0/0 exposure=1,2,3 temperature=6600 "
                     "lift=4,5,6 gamma=7,8,9 gain=10,11,12 brightness=13,14,15 "
                     "contrast=16,17,18 soft_clip=40 hue=19,20,21 saturation=22,23,24 "
                     "disabled=1"});
  }
  {
    record_fixture f;
    f.begin(5).i32(220).boolean(true).str("");
    empty_table(f);
    f.ints({1, 2, 3}).ints({4, 5, 6}).ints({7, 8, 9}).ints({10, 11, 12}).ints({13, 14, 15});
    // The second group is the soft clip, and only its middle value 20 survives; the groups around
    // it are contrast, hue and saturation.
    f.ints({16, 17, 18}).ints({10, 20, 30}).ints({19, 20, 21}).ints({22, 23, 24});
    f.boolean(false).end();
    cases.push_back({"5: the middle soft clip", f,
                     "code=220 flag=1 table=\"\":0/0 exposure=1,2,3 temperature=6600 "
                     "lift=4,5,6 gamma=7,8,9 gain=10,11,12 brightness=13,14,15 "
                     "contrast=16,17,18 soft_clip=20 hue=19,20,21 saturation=22,23,24 "
                     "disabled=0"});
  }
  {
    record_fixture f;
    f.begin(4).i32(0).boolean(false).str("grade");
    f.begin(2).u16s({}).boolean(false).doubles(lut).boolean(false).end();
    // The single 50 becomes the exposure 50, 50, 50, while lift, gamma and gain already have three
    // values each. After them come brightness 5, contrast -10 and the single soft clip 7.
    f.i32(50).ints({4, 5, 6}).ints({7, 8, 9}).ints({10, 11, 12}).i32(5).i32(-10).i32(7);
    f.i32(15).i32(80).boolean(false).end();
    cases.push_back({"4: one value for three channels", f,
                     "code=0 flag=0 table=\"grade\":3072/0 exposure=50,50,50 temperature=6600 "
                     "lift=4,5,6 gamma=7,8,9 gain=10,11,12 brightness=5,5,5 "
                     "contrast=-10,-10,-10 soft_clip=7 hue=15,15,15 saturation=80,80,80 "
                     "disabled=0"});
  }
  {
    record_fixture f;
    // The stored 3 selects the inline table and is then converted by the setter, which is why the
    // expected text says code=0.
    f.begin(3).i32(3).boolean(false).str("cube");
    for (int c = 0; c < 3; ++c)
      f.doubles(std::vector<double>(lut.begin() + c * 1024, lut.begin() + (c + 1) * 1024));
    f.i32(1).ints({4, 5, 6}).ints({7, 8, 9}).ints({10, 11, 12}).i32(2).i32(3).i32(4);
    f.i32(999).i32(5).i32(6).boolean(true).end();  // 999: the dropped value
    cases.push_back({"3 with code 3: the inline 1-D table", f,
                     "code=0 flag=0 table=\"cube\":3072/0 exposure=1,1,1 temperature=6600 "
                     "lift=4,5,6 gamma=7,8,9 gain=10,11,12 brightness=2,2,2 contrast=3,3,3 "
                     "soft_clip=4 hue=5,5,5 saturation=6,6,6 disabled=1"});
  }
  {
    record_fixture f;
    // With code 220 the exposure follows the flag at once, with no table name between them. The
    // start value has a table, so the expected empty name and 0/0 show that it was cleared.
    f.begin(3).i32(220).boolean(false);
    f.i32(1).ints({4, 5, 6}).ints({7, 8, 9}).ints({10, 11, 12}).i32(2).i32(3).i32(4);
    f.i32(999).i32(5).i32(6).boolean(false).end();
    cases.push_back({"3 with another code: no table", f,
                     "code=220 flag=0 table=\"\":0/0 exposure=1,1,1 temperature=6600 "
                     "lift=4,5,6 gamma=7,8,9 gain=10,11,12 brightness=2,2,2 contrast=3,3,3 "
                     "soft_clip=4 hue=5,5,5 saturation=6,6,6 disabled=0"});
  }
  {
    record_fixture f;
    // The old code 1 is expected back as 100. Only gamma has three values here, since lift and
    // gain are not stored.
    f.begin(1).i32(1).boolean(false);
    f.i32(1).ints({7, 8, 9}).i32(2).i32(3).i32(4).i32(999).i32(5).i32(6).boolean(true).end();
    cases.push_back({"1: no lift and gain", f,
                     "code=100 flag=0 table=\"\":0/0 exposure=1,1,1 temperature=6600 "
                     "lift=0,0,0 gamma=7,8,9 gain=100,100,100 brightness=2,2,2 "
                     "contrast=3,3,3 soft_clip=4 hue=5,5,5 saturation=6,6,6 disabled=1"});
  }
  {
    record_fixture f;
    f.begin(0).i32(2).boolean(false);
    // The record ends after the saturation 6. The start value has its correction disabled, so
    // disabled=0 shows that the reader sets the flag even when none is stored.
    f.i32(1).ints({7, 8, 9}).i32(2).i32(3).i32(4).i32(999).i32(5).i32(6).end();
    cases.push_back({"0: correction enabled", f,
                     "code=220 flag=0 table=\"\":0/0 exposure=1,1,1 temperature=6600 "
                     "lift=0,0,0 gamma=7,8,9 gain=100,100,100 brightness=2,2,2 "
                     "contrast=3,3,3 soft_clip=4 hue=5,5,5 saturation=6,6,6 disabled=0"});
  }
  {
    // An archive of format version 0: class version -4, none stored.
    record_fixture f;
    // begin_plain opens the record without a class version, so the reader has to derive -4 from
    // the archive's own version 0. The members are the same as in version 0 of the class.
    f.header(0).begin_plain().i32(0).boolean(true);
    f.i32(1).ints({7, 8, 9}).i32(2).i32(3).i32(4).i32(999).i32(5).i32(6).end();
    cases.push_back({"-4: archive version 0", f,
                     "code=0 flag=1 table=\"\":0/0 exposure=1,1,1 temperature=6600 "
                     "lift=0,0,0 gamma=7,8,9 gain=100,100,100 brightness=2,2,2 "
                     "contrast=3,3,3 soft_clip=4 hue=5,5,5 saturation=6,6,6 disabled=0"});
  }
  for (const old_record& c : cases) {
    // Starting from busy() means that a default such as 6600 has to be set by the reader and
    // cannot be left over from the target. The gain check works on the exposure read: 50 in the
    // version 4 case must give 2^0.5, about 1.414.
    read_both(c.f, busy(), [&](const transfer& t, const char* how) {
      EXPECT_EQ(summary(t), c.expected) << c.what << ", " << how;
      // The derived values follow the members read.
      EXPECT_DOUBLE_EQ(t.exposure_gain(0), std::pow(2.0, t.exposure(0) / 100.0)) << c.what;
    });
  }
  // The inline table of version 3 is the 1-D table it spelt, flag false.
  EXPECT_EQ(from_packed<transfer>(cases[4].f).lookup_table(),
            lookup_table::from_table1d(lut.data(), false));
}

TEST(transfer_archive, newer_versions_and_cut_records_are_refused) {
  record_fixture f;
  // Version 8 is one above transfer_class_version, and the record can stop after the code because
  // the version is refused before any member is read.
  f.begin(8).i32(0);
  EXPECT_THROW(from_packed<transfer>(f), io::invalid_version);
  const bytes data = packed_of(busy());
  // Each cut is shorter than the data, so at least one byte is always absent. The first, at 0, is
  // an empty input, which the reader's constructor must accept because it stands outside the
  // EXPECT_THROW.
  for (std::size_t cut = 0; cut < data.size(); cut += 7) {
    io::memory_reader in(data.data(), data.data() + cut);
    io::archive_reader r(in);
    // The target is new for each cut because a failed read leaves the members read so far in it.
    transfer target;
    EXPECT_THROW(read_value(r, target), io::eof_error) << cut;
  }
}

}  // namespace
}  // namespace img
