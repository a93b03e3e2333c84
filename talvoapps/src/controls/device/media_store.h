#pragma once

// MediaStore: the app's media folder, where pictures, recordings and other files taken from the
// device are kept, named in markup by "media:NAME" instead of device paths. One folder per storage
// scope ("media" in the scope's directory), found and created on first use and then remembered for
// the run; the folder in force is always the current scope's (`RyxScope::current()`), so two
// previewed apps never share one.
//
// It also keeps the files this run produced (a pick, a recording, a capture): only those, and the
// files of the media folder, are ever sent as file parts of a form. Any other path, however much it
// looks like a device path, goes as text, so a network document cannot have a local file uploaded
// by naming it.
//
// Keeping a file (`keep`) puts it into the media folder under a fresh random name and answers its
// "media:" reference. Only the engine's own files (takes and scaled picks in its private temporary
// folder) are moved; any other file is copied, so a file the user picked stays where it was. A
// drawn name that is taken is drawn again: nothing is ever replaced.
//
// The private temporary folder is one 0700 folder of the run, made on first use; it goes, with all
// in it, when the app's run ends.
//
// MemoryFileRegistry: files that exist only in memory, named "mem:NAME".
//
// UI thread only.

#include "base/task.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class MediaStore {
public:
    static constexpr std::string_view kPrefix = "media:";

    /// Whether the text begins "media:" (case as written).
    static bool isRef(std::string_view text);
    /// The current scope's media folder when it is already known; never touches the disk.
    static std::optional<std::string> rootDirSync();
    /// The current scope's media folder, created with its parents on first use; none when it cannot
    /// be made (the next call tries again).
    static base::Task<std::optional<std::string>> rootDir();
    /// The path a media reference names: "media:" and a bare file name (no "/", not beginning with
    /// ".") inside the known folder; none otherwise, or while the folder is not known yet. The file
    /// need not exist.
    static std::optional<std::string> resolve(std::string_view text);
    /// An absolute path into the media folder or one of the usual device storage folders.
    static bool looksLikeDevicePath(std::string_view text);

    /// A "media:NAME" reference to a kept copy of an absolute file path; the text unchanged when it is
    /// empty, a reference already, not absolute, not a file, or the media folder cannot be had, or
    /// on any failure. The copy is made off the loop thread.
    static base::Task<std::string> keep(std::string path);
    /// `keep` of the whole text without ","; else of each comma-separated piece, trimmed, joined
    /// with ",".
    static base::Task<std::string> keepAll(std::string paths);
    /// 20 random characters of [a-z0-9] and the lower-cased extension of the path's file name.
    static std::string newName(std::string_view path);

    /// The run's private temporary folder (0700), made on first use; none when it cannot be made.
    static std::optional<std::string> privateTempDir();
    /// Whether the path lies inside the private temporary folder.
    static bool inPrivateTemp(std::string_view path);

    /// Notes an absolute path that this run produced (the picker, the recorder, a capture).
    static void noteProduced(std::string path);
    static bool wasProduced(std::string_view path);
    /// Whether a form value names a file the app holds, and so goes as a file part: a media
    /// reference, a "mem:" reference, a path inside the media folder, or a path produced in this run.
    static bool isFileValue(std::string_view text);
};

class MemoryFileRegistry {
public:
    /// Whole "mem:NAME" reference → the file's bytes.
    static std::map<std::string, std::string, std::less<>>& files();
    /// The bytes of a "mem:" reference, or none.
    static std::optional<std::string> find(std::string_view reference);
};

} // namespace talvoapps
