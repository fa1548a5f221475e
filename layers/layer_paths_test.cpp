// Version tokens, version switching patterns and relocation of moved sources.
#include "layers/layer_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/test_files.h"
#include "layers/track_info.h"

using img::testing::temp_dir;
using img::testing::write_bytes;

// Exercises the version and relocation rules, partly with tables of plain strings and partly with
// real files in temporary folders. The pure string tests check the returned part and the edited
// path together, since the functions deliver both. The disk tests build a small tree first and
// then check which candidate wins, including cases where the path must stay as it was. The last
// test runs scan_versions on layers of three kinds and checks the version and the list it leaves
// in them.
TEST(LayerPaths, VersionTokenTable) {
  struct row {
    const char* text;
    bool found;
    const char* prefix;
    const char* token;
    const char* suffix;
  };
  const row rows[] = {
      {"shot_v003_comp", true, "shot_", "v003", "_comp"},
      {"V12", true, "", "V12", ""},
      {"v7_beauty", true, "", "v7", "_beauty"},
      {"shot_v3b", false, "", "", ""},
      {"v2x_v7", true, "v2x_", "v7", ""},
      {"shot-v003", false, "", "", ""},
      {"shot_v", false, "", "", ""},
      {"shot_v_1", false, "", "", ""},
      {"shotv003", false, "", "", ""},
      {"a_v1_v2", true, "a_", "v1", "_v2"},
      {"", false, "", "", ""},
  };
  for (const row& r : rows) {
    // The marker values show whether a failed split touched its outputs.
    std::string prefix = "keep", token = "keep", suffix = "keep";
    EXPECT_EQ(split_version_token(r.text, prefix, token, suffix), r.found) << r.text;
    if (r.found) {
      EXPECT_EQ(prefix, r.prefix) << r.text;
      EXPECT_EQ(token, r.token) << r.text;
      EXPECT_EQ(suffix, r.suffix) << r.text;
    } else {
      EXPECT_EQ(prefix + token + suffix, "keepkeepkeep") << r.text;
    }
    // version_token_of must agree with the full split on whether a token exists.
    std::string alone;
    EXPECT_EQ(version_token_of(r.text, alone), r.found);
  }
}

TEST(LayerPaths, ReplaceVersion) {
  struct row {
    const char* path;
    const char* old_part;
    const char* new_part;
    const char* expected;
  };
  const row rows[] = {
      // only the first occurrence of the version part
      {"/r/shot_v003_comp/shot_v003_comp.0001.exr", "v003_comp", "v004_comp",
       "/r/shot_v004_comp/shot_v003_comp.0001.exr"},
      // the part is not there, its token is: tokens swap
      {"/r/shot_v003_final/a.exr", "v003_comp", "v004_comp", "/r/shot_v004_final/a.exr"},
      // neither there
      {"/r/shot/a.exr", "v003_comp", "v004_comp", "/r/shot/a.exr"},
      // new part without a token: only a whole-part match changes the path
      {"/r/shot_v003_final/a.exr", "v003_comp", "latest", "/r/shot_v003_final/a.exr"},
  };
  // replace_version reports nothing, so the path itself is the only evidence of a match or its
  // absence.
  for (const row& r : rows) {
    std::string path = r.path;
    replace_version(path, r.old_part, r.new_part);
    EXPECT_EQ(path, r.expected) << r.path;
  }
}

TEST(LayerPaths, FileAndFolderPatterns) {
  std::string path = "/r/shot_v003_comp.0001.exr";
  // The frame number counts as part of the version suffix, so it is returned with it and is gone
  // from the new path.
  EXPECT_EQ(file_version_pattern(path, "v004_comp"), "v003_comp.0001");
  EXPECT_EQ(path, "/r/shot_v004_comp.exr");

  path = "/r/plate.0001.exr";
  EXPECT_EQ(file_version_pattern(path, "v2"), "");
  EXPECT_EQ(path, "/r/plate.0001.exr");

  // the innermost folder is tested first; the rest of the path is kept
  path = "/jobs/render_v002/beauty/";
  EXPECT_EQ(folder_version_pattern(path, "v005"), "v002");
  EXPECT_EQ(path, "/jobs/render_v005/beauty/");

  // Both folders hold a token; only the inner one may change, and "render_v002_comp" must survive.
  path = "/jobs/render_v002_comp/shot_v007/";
  EXPECT_EQ(folder_version_pattern(path, "v008"), "v007");
  EXPECT_EQ(path, "/jobs/render_v002_comp/shot_v008/");

  // Backslash paths are walked in the same way, and a path without a closing separator doesn't
  // gain one.
  path = "C:\\jobs\\render_v1\\beauty";
  EXPECT_EQ(folder_version_pattern(path, "v2_x"), "v1");
  EXPECT_EQ(path, "C:\\jobs\\render_v2_x\\beauty");

  // These include a root, an empty path and a bare drive, where the upward walk has to end without
  // finding anything.
  for (const char* none : {"/jobs/render/beauty/", "/", "", "C:"}) {
    path = none;
    EXPECT_EQ(folder_version_pattern(path, "v9"), "") << none;
    EXPECT_EQ(path, none);
  }
}

TEST(LayerPaths, RelocateFileAndFolder) {
  temp_dir dir;
  // Asking for an empty file name gives the folder with its closing separator, which the joins
  // below rely on.
  const std::string root = dir.file("");
  std::filesystem::create_directories(root + "new/plates");
  std::filesystem::create_directories(root + "old/plates");
  std::filesystem::create_directories(root + "new/seq");
  write_bytes(root + "new/plates/a.exr", {1});
  write_bytes(root + "new/seq/f.0001.exr", {1});
  // b.exr exists both in its old place and directly in new, so only the force flag decides between
  // them.
  write_bytes(root + "old/plates/b.exr", {1});
  write_bytes(root + "new/b.exr", {1});

  // found inside the folder named like the one that held it
  std::string path = root + "gone/plates/a.exr";
  EXPECT_TRUE(relocate_file(path, root + "new/", false));
  EXPECT_EQ(path, root + "new/plates/a.exr");

  // an existing file stays unless forced, even when the folder holds one of that name
  path = root + "old/plates/b.exr";
  EXPECT_FALSE(relocate_file(path, root + "new/", false));
  EXPECT_EQ(path, root + "old/plates/b.exr");
  EXPECT_TRUE(relocate_file(path, root + "new/", true));
  EXPECT_EQ(path, root + "new/b.exr");

  // This file exists nowhere, neither directly in the folder nor under "gone", so the path must
  // come back unchanged.
  path = root + "gone/c.exr";
  EXPECT_FALSE(relocate_file(path, root + "new/", false));
  EXPECT_EQ(path, root + "gone/c.exr");

  // a sequence folder: by its first file, then by its own name
  path = root + "gone/seq/";
  // The folder passed here is the sequence folder itself, recognised by the file it holds.
  relocate_folder(path, "f.0001.exr", root + "new/seq/", false);
  EXPECT_EQ(path, root + "new/seq/");
  path = root + "gone/seq/";
  // Without a first file only the folder's name is left to go by, and "seq" is found inside new.
  relocate_folder(path, "", root + "new/", false);
  EXPECT_EQ(path, root + "new/seq/");
  // new also holds a "plates" folder, but the existing one wins without force.
  path = root + "old/plates/";
  relocate_folder(path, "", root + "new/", false);
  EXPECT_EQ(path, root + "old/plates/");
  path = root + "gone/nothing/";
  // Force skips the test for an existing folder, yet a search that finds nothing still leaves the
  // path alone.
  relocate_folder(path, "x.exr", root + "new/", true);
  EXPECT_EQ(path, root + "gone/nothing/");
}

TEST(LayerPaths, SourceFilePathByKind) {
  track_info layer;
  layer.path = "/r/seq/";
  layer.kind = track_info::st_sequence;
  // A sequence without files has no source file, even though its folder is set.
  EXPECT_EQ(layer.source_file_path(), "");
  layer.file_names = {"f.0001.exr", "f.0002.exr"};
  EXPECT_EQ(layer.source_file_path(), "/r/seq/f.0001.exr");
  layer.path = "/r/clip.mov";
  // For these kinds the path is the file itself and comes back unchanged.
  const std::int32_t with_file[] = {track_info::st_image, track_info::st_quicktime,
                                    track_info::st_wave, track_info::st_r3d, track_info::st_zova};
  for (std::int32_t kind : with_file) {
    layer.kind = kind;
    EXPECT_EQ(layer.source_file_path(), "/r/clip.mov") << kind;
  }
  // The path is still set to the clip while these kinds are tried, so the empty result comes from
  // the kind alone.
  const std::int32_t without_file[] = {track_info::st_clipboard_image,
                                       track_info::st_shmem,
                                       track_info::st_adjustment,
                                       track_info::st_brush,
                                       track_info::st_brush_sequence,
                                       track_info::st_text,
                                       15,
                                       track_info::st_video,
                                       track_info::st_embedded_audio};
  // The kind is printed on failure, since the loop would otherwise not tell which one broke.
  for (std::int32_t kind : without_file) {
    layer.kind = kind;
    EXPECT_EQ(layer.source_file_path(), "") << kind;
  }
}

TEST(LayerPaths, ListingFilters) {
  EXPECT_TRUE(same_name_nocase("Shot.EXR", "shot.exr"));
  // A shorter name that matches up to its end is still a different name.
  EXPECT_FALSE(same_name_nocase("shot.exr", "shot.ex"));
  temp_dir dir;
  const std::string text = dir.file("notes.txt");
  // The file really exists, so the result isn't caused by a missing file.
  write_bytes(text, {'h', 'i'});
  EXPECT_TRUE(is_unsupported_image(text));
}

TEST(LayerPaths, ScanVersions) {
  temp_dir dir;
  const std::string job = dir.file("");
  // "render_final" has no token and must stay out of the list. Only render_v002 gets the inner
  // folder that holds the image.
  for (const char* folder : {"render_v001", "render_v002/beauty", "render_v010", "render_final"})
    std::filesystem::create_directories(job + folder);
  write_bytes(job + "render_v002/beauty/img.exr", {1});

  track_info still;
  still.kind = track_info::st_image;
  still.path = job + "render_v002/beauty/img.exr";
  still.scan_versions();
  // The file's own folder, "beauty", has no token, so the version comes from the folder above it.
  EXPECT_EQ(still.version, "v002");
  EXPECT_EQ(still.versions, (std::vector<std::string>{"v001", "v002", "v010"}));

  // files beside a movie whose own folders hold no token
  const std::string clips = job + "clips/";
  std::filesystem::create_directories(clips);
  // The names differ in more than their number: one has a suffix after the token, and one is a
  // sound file that a movie's list must leave out.
  for (const char* file : {"shot_v007.mov", "shot_v008.mov", "shot_v009_alt.mov", "shot_v2.wav"})
    write_bytes(clips + file, {1});
  track_info movie;
  movie.kind = track_info::st_quicktime;
  movie.path = clips + "shot_v007.mov";
  movie.scan_versions();
  EXPECT_EQ(movie.version, "v007");
  // A suffix stays part of the version, hence "v009_alt" and not "v009".
  EXPECT_EQ(movie.versions, (std::vector<std::string>{"v007", "v008", "v009_alt"}));

  // a sequence looks at folders only; nothing found keeps what the layer had
  track_info seq;
  // The folder is the one with the versioned movies, which shows that files beside each other
  // don't count for a sequence.
  seq.kind = track_info::st_sequence;
  seq.path = clips;
  // A value set beforehand shows whether an unsuccessful scan overwrites it.
  seq.version = "kept";
  seq.scan_versions();
  EXPECT_EQ(seq.version, "kept");
  EXPECT_TRUE(seq.versions.empty());
}
