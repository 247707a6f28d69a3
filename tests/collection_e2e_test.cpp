// End-to-end tests of soundext, the collection program: the real program on a folder of disk
// images built here, one of each kind a collection holds, with its exit status, both console
// streams and every file of every folder checked byte for byte.
#include <termios.h>

#include "process_harness.h"
#include "tools/run_model.h"
#include "which_disks.h"

namespace {

using namespace e2e;
using namespace whichtest;

// The program's name as run_soundext and program_path take it; usage lines are built from the path
// program_path gives for it.
const char kSoundext[] = "soundext";

// Finds the edition with this letter in kEditions and returns its layout; a letter no edition has
// throws instead of yielding a default profile.
LayoutProfile profile_of(char letter) {
    for (const Edition& edition : kEditions)
        if (edition.letter == letter) return edition.profile;
    throw std::logic_error("no such edition");
}

// Joins disk images end to end into the bytes of one file that holds several disks.
Bytes cat_images(std::initializer_list<Bytes> images) { return runmodel::cat(images); }

// "PMD, ADPCM, 3 music files": what the line of a disk says it wrote.
std::string written_text(const Outcome& outcome) {
    // The names in outcome.order that start with "MUS" are only counted, and every other name is
    // listed in order; the count comes last. For example, order {PMD, MUS000, ADPCM, MUS001} gives
    // "PMD, ADPCM, 2 music files", and an empty order gives "".
    std::string text;
    int music = 0;
    for (const std::string& name : outcome.order) {
        // rfind from position 0 matches only at the start, so this is a prefix test for "MUS".
        if (name.rfind("MUS", 0) == 0) {
            ++music;
        } else {
            text += (text.empty() ? "" : ", ") + name;
        }
    }
    // One music file is singular: order {PMD, MUS000} gives "PMD, 1 music file".
    if (music > 0) text += (text.empty() ? "" : ", ") + std::to_string(music) + (music == 1 ? " music file" : " music files");
    return text;
}

// One file of the collection, and what soundext makes of it.
struct Kind {
    std::string name;
    Bytes image;
    std::string out;                         // its lines on standard output
    std::string err;                         // its messages
    std::map<std::string, Bytes> files;      // what it leaves, by path from the working directory
    std::set<std::string> folders;           // the folders it makes
};

// A file of disks, each extracted with the edition named for it ('\0': none fits); with
// several disks, each into disk<N> inside the file's folder.
Kind sound_file(const std::string& name, const std::string& folder,
                const std::vector<std::pair<DiskBuilder, char>>& disks, const std::string& missing = "") {
    // The file's bytes are every disk's bytes in turn. Only disks with an edition letter add
    // folders, files and an output line, so out holds one line per extracted disk.
    Kind kind;
    kind.name = name;
    kind.folders.insert(folder);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const Bytes image = disks[i].first.build();
        kind.image.insert(kind.image.end(), image.begin(), image.end());
        const char letter = disks[i].second;
        // A disk no edition fits still counts in the numbering: in multi.d88 the first disk is
        // skipped and the other two go to disk2 and disk3.
        if (letter == '\0') continue;
        // One disk goes straight into the file's folder ("a"); with several disks, disk N goes
        // into folder/diskN, numbered from 1.
        const std::string disk_folder = disks.size() > 1 ? folder + "/disk" + std::to_string(i + 1) : folder;
        kind.folders.insert(disk_folder);
        // The expected bytes come from the run model of this disk read with that edition's
        // profile, keyed by path from the working directory.
        const Outcome outcome = listing_outcome(disks[i].first, profile_of(letter));
        for (const auto& file : outcome.files) kind.files[disk_folder + "/" + file.first] = file.second;
        // `missing` follows the closing parenthesis. The damaged disk's line, for example, ends
        // "(...); missing: MUS000 1 of 20 sectors".
        kind.out += name + ": disk " + std::to_string(i + 1) + ": soundext-" + letter + " -> " + disk_folder + "/ (" +
                    written_text(outcome) + ")" + missing + "\n";
    }
    return kind;
}

// A file the program refuses leaves no folder, no file and no output line, only its message on
// standard error.
Kind refused_file(const std::string& name, const Bytes& image, const std::string& err) {
    Kind kind;
    kind.name = name;
    kind.image = image;
    kind.err = err;
    return kind;
}

// The collection: every kind of file, in the order given on the command line.
std::vector<Kind> collection_kinds() {
    // Edition D's sound disk with one sector of MUS000 taken away, so its line reports the gap.
    DiskBuilder damaged = sound_disk({38, 39, 0, 352}, Rest::zeros);  // edition D's places
    whichtest::remove_sector(damaged, 50, 5);                           // the 5th of MUS000's 20 sectors
    // The order matters: the tests build the expected console streams by joining each kind's lines
    // in this order, as the program is given the files in it.
    return {
        sound_file("a.d88", "a", {{sound_disk({38, 39, 0, 320}, Rest::absent), 'a'}}),
        sound_file("b.d88", "b", {{sound_disk({20, 21, 1, 425}, Rest::zeros), 'b'}}),
        sound_file("c.D88", "c", {{sound_disk({32, 33, 0, 361}, Rest::e5), 'c'}}),
        sound_file("e.disk.d88", "e.disk", {{sound_disk({35, 36, 0, 352}, Rest::other_data), 'e'}}),
        sound_file("i", "i-sound", {{sound_disk({28, 29, 0, 432}, Rest::absent), 'i'}}),
        sound_file("damaged.d88", "damaged", {{damaged, 'd'}}, "; missing: MUS000 1 of 20 sectors"),
        refused_file("code.d88", code_disk(7).build(),
                     "code.d88: no program fits any disk; soundext-which code.d88 tells why\n"),
        sound_file("multi.d88", "multi",
                   {{formatted_disk(0xE5), '\0'},
                    {sound_disk({35, 36, 0, 304}, Rest::absent), 'h'},
                    {sound_disk({32, 33, 0, 432}, Rest::absent), 'f'}}),
        refused_file("empty.d88", Bytes(), "empty.d88: no disk image in the file\n"),
        refused_file("missing.d88", Bytes(), "missing.d88: the file cannot be opened\n"),
    };
}

// Every plain file under `root`, by its path from there, and every folder.
void tree_of(const fs::path& root, std::map<std::string, Bytes>& files, std::set<std::string>& folders) {
    // Directory links are not entered, because the iterator is not asked to follow them.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(entry.path(), root).generic_string();
        // symlink_status looks at a link itself. A link to a folder is then neither a folder nor a
        // regular file, so it is not taken for the folder it points to.
        const fs::file_status status = fs::symlink_status(entry.path());
        if (fs::is_directory(status)) {
            folders.insert(path);
        } else if (fs::is_regular_file(status)) {
            files[path] = d88test::read_file(entry.path().string());
        } else {
            // Anything else gets a marked name with empty bytes that no expected map holds, so
            // expect_tree reports it as an unexpected file.
            files[path + " (neither file nor folder)"] = Bytes();
        }
    }
}

// Test fixture that writes inputs into the working directory, runs soundext and compares the whole
// tree it leaves.
class CollectionRun : public ProgramRun {
protected:
    // The parent folders are made first, so that paths such as "disks/a.d88" or "game/game.d88"
    // can be written into an empty working directory.
    void put(const std::string& path, const Bytes& bytes) {
        fs::create_directories((work_ / path).parent_path());
        d88test::write_file((work_ / path).string(), bytes);
    }

    // The working directory holds exactly these files, byte for byte, and these folders.
    void expect_tree(const std::map<std::string, Bytes>& files, const std::set<std::string>& folders) {
        // Files are checked both ways. A file found but not expected and a file expected but not
        // found each add their own failure, and the folders are compared as a set.
        std::map<std::string, Bytes> found;
        std::set<std::string> found_folders;
        tree_of(work_, found, found_folders);
        EXPECT_EQ(found_folders, folders);
        for (const auto& file : found) {
            auto expected = files.find(file.first);
            if (expected == files.end())
                ADD_FAILURE() << "unexpected file: " << file.first;
            else
                EXPECT_TRUE(same_bytes(file.second, expected->second)) << file.first;
        }
        for (const auto& file : files)
            if (found.count(file.first) == 0) ADD_FAILURE() << "missing file: " << file.first;
    }

    // Runs soundext with these arguments and with the other options left at their defaults.
    RunResult run_soundext(const std::vector<std::string>& args) {
        RunOptions options;
        options.args = args;
        return run(kSoundext, options);
    }
};

TEST_F(CollectionRun, EveryKindOfFileInOneRun) {
    const std::vector<Kind> kinds = collection_kinds();
    std::vector<std::string> names;
    std::map<std::string, Bytes> images;
    for (const Kind& kind : kinds) {
        names.push_back(kind.name);
        // missing.d88 is named on the command line but never written, so the program meets a file
        // it cannot open.
        if (kind.name != "missing.d88") images[kind.name] = kind.image;
    }
    for (const auto& image : images) put(image.first, image.second);

    // Three runs over one working directory. The dry run comes first, so its expected tree, the
    // images alone, shows that it wrote nothing; the third run over the second's output must leave
    // the same tree.
    const struct {
        const char* label;
        std::vector<std::string> options;
        bool dry_run;
    } runs[] = {{"a dry run", {"--dry-run"}, true}, {"the run", {}, false}, {"the run again", {}, false}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.label);
        std::vector<std::string> args = r.options;
        args.insert(args.end(), names.begin(), names.end());
        std::string out, err;
        // Each run's expected tree starts from the images, which stay in the working directory
        // throughout.
        std::map<std::string, Bytes> files = images;
        std::set<std::string> folders;
        for (const Kind& kind : kinds) {
            err += kind.err;
            // A dry run prints the same lines with the parenthesis replaced and what follows it
            // kept. "damaged.d88: disk 1: soundext-d -> damaged/ (PMD, ...); missing: ..." becomes
            // "... -> damaged/ (dry run); missing: ...".
            if (r.dry_run) {
                // The same lines, saying where the files would go.
                std::istringstream lines(kind.out);
                for (std::string line; std::getline(lines, line);) {
                    const std::string::size_type paren = line.find(" (");
                    out += line.substr(0, paren) + " (dry run)" + line.substr(line.find(')', paren) + 1) + "\n";
                }
                // No files or folders are expected from a dry run.
                continue;
            }
            out += kind.out;
            files.insert(kind.files.begin(), kind.files.end());
            folders.insert(kind.folders.begin(), kind.folders.end());
        }
        // Exit status 1, because some files are refused or incomplete.
        expect_run(run_soundext(args), 1, out, err);
        expect_tree(files, folders);
    }
}

// Only the kinds with no message are used, the damaged disk among them. Each output line gains
// "disks/" before the input and "out/" after the arrow: "a.d88: disk 1: soundext-a -> a/ (...)"
// becomes "disks/a.d88: disk 1: soundext-a -> out/a/ (...)". The run still exits 0.
TEST_F(CollectionRun, UnderAnOutputFolderEveryFileGood) {
    std::vector<std::string> args = {"-o", "out"};
    std::string out;
    std::map<std::string, Bytes> files;
    // disks holds the inputs and out is made by the program; each kind's folders are added under
    // out.
    std::set<std::string> folders = {"disks", "out"};
    for (const Kind& kind : collection_kinds()) {
        if (!kind.err.empty()) continue;
        put("disks/" + kind.name, kind.image);
        files["disks/" + kind.name] = kind.image;
        args.push_back("disks/" + kind.name);
        std::istringstream lines(kind.out);
        for (std::string line; std::getline(lines, line);) {
            const std::string::size_type arrow = line.find(" -> ");
            // arrow + 4 is just past " -> ", so "out/" goes right before the output folder.
            out += "disks/" + line.substr(0, arrow + 4) + "out/" + line.substr(arrow + 4) + "\n";
        }
        for (const auto& file : kind.files) files["out/" + file.first] = file.second;
        for (const std::string& folder : kind.folders) folders.insert("out/" + folder);
    }
    expect_run(run_soundext(args), 0, out, "");
    expect_tree(files, folders);
}

TEST_F(CollectionRun, AnEditionGivenIsUsedForEveryDisk) {
    // A disk of program code, which no program fits, and edition C's disk, both read as E's.
    const DiskBuilder code = code_disk(7);
    const DiskBuilder c = sound_disk({32, 33, 0, 361}, Rest::absent);
    // One file of two disks, so its outputs go to code/disk1 and code/disk2.
    put("code.d88", cat_images({code.build(), c.build()}));
    const Outcome from_code = listing_outcome(code, profile_of('e'));
    const Outcome from_c = listing_outcome(c, profile_of('e'));
    std::map<std::string, Bytes> files = {{"code.d88", cat_images({code.build(), c.build()})}};
    for (const auto& file : from_code.files) files["code/disk1/" + file.first] = file.second;
    for (const auto& file : from_c.files) files["code/disk2/" + file.first] = file.second;
    // Checks the model first, so that a failure here points at the model rather than the program:
    // edition E on C's disk exits 1, and that is what makes the run's status 1 and its message on
    // disk 2.
    ASSERT_EQ(from_c.status, 1) << "edition E finds no directory on C's disk";
    expect_run(run_soundext({"--edition", "e", "code.d88"}), 1,
               "code.d88: disk 1: soundext-e -> code/disk1/ (" + written_text(from_code) + ")\n"
               "code.d88: disk 2: soundext-e -> code/disk2/ (" + written_text(from_c) + ")\n",
               "code.d88: disk 2: the MUS directory cannot be read\n");
    expect_tree(files, {"code", "code/disk1", "code/disk2"});
}

// Files that are not what they seem, read as soundext-which reads them.
TEST_F(CollectionRun, OnlyTheDiskImagesTheJudgeReadsAreExtracted) {
    // A header of disk size 0: the "images" after it are copies of it, so it is one disk.
    DiskBuilder zero = sound_disk({38, 39, 0, 320}, Rest::absent);
    // A header that says the disk is 0 bytes long; as the comment above says, the program then
    // reads the file as one disk.
    zero.override_disk_size(0);
    put("zero.d88", zero.build());
    // The line is still printed, with "no file" in place of the written list, together with the
    // message that the directory cannot be read.
    expect_run(run_soundext({"--edition", "a", "zero.d88"}), 1, "zero.d88: disk 1: soundext-a -> zero/ (no file)\n",
               "zero.d88: disk 1: the MUS directory cannot be read\n");
    expect_tree({{"zero.d88", zero.build()}}, {"zero"});

    // 65 disk images: a sound disk, then 64 without tracks, of which the last is not read.
    clear_work();
    const DiskBuilder sound = sound_disk({38, 39, 0, 320}, Rest::absent);
    // One sound disk followed by 64 blank images makes 65 disks. The program reads only the first
    // 64 and says so, and the file's outputs go to many/disk1 because it holds several disks.
    Bytes many = sound.build();
    for (int i = 0; i < 64; ++i) {
        const Bytes blank = DiskBuilder().build();
        many.insert(many.end(), blank.begin(), blank.end());
    }
    put("many.d88", many);
    const Outcome outcome = listing_outcome(sound, profile_of('a'));
    std::map<std::string, Bytes> files = {{"many.d88", many}};
    for (const auto& file : outcome.files) files["many/disk1/" + file.first] = file.second;
    // The notice about unread images goes to standard error while the status stays 0.
    expect_run(run_soundext({"many.d88"}), 0,
               "many.d88: disk 1: soundext-a -> many/disk1/ (" + written_text(outcome) + ")\n",
               "many.d88: only the first 64 disk images of the file are read\n");
    expect_tree(files, {"many", "many/disk1"});
}

// Standard input, a pipe or a descriptor has no folder beside it: never /dev/stdin-sound.
TEST_F(CollectionRun, AnInputThatIsNoFileNeedsAnOutputFolder) {
    if (under_wine()) GTEST_SKIP() << "no /dev/stdin under wine";
    const DiskBuilder disk = sound_disk({38, 39, 0, 320}, Rest::absent);
    const Bytes image = disk.build();
    // The image lies outside the working directory, so only what the run writes appears in the
    // tree.
    write_disk(image);  // beside the working directory
    const Outcome outcome = listing_outcome(disk, profile_of('a'));
    for (bool output_dir : {false, true}) {
        SCOPED_TRACE(output_dir ? "with -o" : "without -o");
        clear_work();
        // The image is opened here and handed to the program as standard input, which it names as
        // /dev/stdin.
        const int in = open((base_ / "disk.d88").c_str(), O_RDONLY);
        ASSERT_GE(in, 0);
        RunOptions options;
        options.args = {"/dev/stdin"};
        // "-o out" goes before the file name, as the usage line orders it.
        if (output_dir) options.args.insert(options.args.begin(), {"-o", "out"});
        options.stdin_fd = in;
        const RunResult result = run(kSoundext, options);
        close(in);
        if (!output_dir) {
            // Without -o nothing is made and the run exits 1.
            expect_run(result, 1, "",
                       "/dev/stdin: skipped: no folder can go beside an input that is not a file; give -o DIR\n");
            expect_tree({}, {});
            continue;
        }
        std::map<std::string, Bytes> files;
        // The folder is the input's name with "-sound" added, as for the file "i" in the
        // collection, which has no extension either.
        for (const auto& file : outcome.files) files["out/stdin-sound/" + file.first] = file.second;
        expect_run(result, 0,
                   "/dev/stdin: disk 1: soundext-a -> out/stdin-sound/ (" + written_text(outcome) + ")\n", "");
        expect_tree(files, {"out", "out/stdin-sound"});
    }
}

TEST_F(CollectionRun, ACommandLineItDoesNotTakeWritesNothing) {
    put("a.d88", sound_disk({38, 39, 0, 320}, Rest::absent).build());
    // The usage line names the program by the path it was run from, so it is built from
    // program_path.
    const std::string usage = "Usage: " + program_path(kSoundext) + " [-o DIR] [--dry-run] [--edition X] FILE...\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, usage},
        {{"-o", "out"}, usage},
        {{"-x", "a.d88"}, "soundext: unknown option -x\n" + usage},
        {{"--edition", "j", "a.d88"}, "soundext: no edition j (the editions are a to i)\n" + usage},
        {{"-o", "no/such/folder", "a.d88"}, "soundext: the folder no/such/folder/ cannot be made\n"},
        {{"-o", "a.d88", "a.d88"}, "soundext: the folder a.d88/ cannot be made\n"},
    };
    for (const auto& c : cases) {
        std::string trace = "soundext";
        for (const std::string& arg : c.args) trace += " " + arg;
        SCOPED_TRACE(trace);
        // Cases whose message includes the usage line are left out under an emulator.
        if (under_emulator() && c.err.find(usage) != std::string::npos) continue;  // the program's path differs
        // Every case exits 1 with nothing on standard output.
        expect_run(run_soundext(c.args), 1, "", c.err);
        // The tree is unchanged: a.d88 only, and no folder, even where -o names one that would be
        // new.
        expect_tree({{"a.d88", sound_disk({38, 39, 0, 320}, Rest::absent).build()}}, {});
    }
}

TEST_F(CollectionRun, PathsArePrintedAsSoundextWhichPrintsThem) {
    const Kind disk_a = sound_file("Disk A.d88", "Disk A", {{sound_disk({38, 39, 0, 320}, Rest::absent), 'a'}});
    const Bytes code = code_disk(7).build();
    put("Disk A.d88", disk_a.image);
    put("my game's.d88", code);
    std::map<std::string, Bytes> files = {{"Disk A.d88", disk_a.image}, {"my game's.d88", code}};
    files.insert(disk_a.files.begin(), disk_a.files.end());
    // The line's tail from " (" on, reused after the quoted folder name.
    const std::string written = disk_a.out.substr(disk_a.out.find(" ("));
    const RunResult result = run_soundext({"Disk A.d88", "my game's.d88"});
    if (under_wine()) {
        // cmd.exe's double quotes.
        expect_run(result, 1, "\"Disk A.d88\": disk 1: soundext-a -> \"Disk A/\"" + written,
                   "\"my game's.d88\": no program fits any disk; soundext-which \"my game's.d88\" tells why\n");
    } else {
        // Names with a space or quote are printed in single quotes, with each quote inside written
        // as '\''; a name that needs no quoting is printed bare.
        expect_run(result, 1, "'Disk A.d88': disk 1: soundext-a -> 'Disk A/'" + written,
                   "'my game'\\''s.d88': no program fits any disk; soundext-which 'my game'\\''s.d88' tells why\n");
    }
    expect_tree(files, disk_a.folders);

    if (under_wine()) return;  // a Windows name holds no control character
    // A line feed that would forge a line, and an escape sequence for the terminal.
    const std::string name = "a\ndisk 9\x1B[31m.d88";
    put(name, disk_a.image);
    expect_run(run_soundext({name}), 0,
               "$'a\\x0adisk 9\\x1b[31m.d88': disk 1: soundext-a -> $'a\\x0adisk 9\\x1b[31m/'" + written, "");
}

// ---------------------------------------------------------------------------------------------
// What a collection adds to the safety of the nine programs

TEST_F(CollectionRun, AFolderNameTakenByAFileSkipsThatFileAndLeavesTheOtherThing) {
    const Kind a = sound_file("a.d88", "a", {{sound_disk({38, 39, 0, 320}, Rest::absent), 'a'}});
    const Kind b = sound_file("b.d88", "b", {{sound_disk({20, 21, 1, 425}, Rest::absent), 'b'}});
    put("a.d88", a.image);
    put("b.d88", b.image);
    const Bytes keep{'k', 'e', 'e', 'p'};
    // A plain file stands where a.d88's folder would go.
    put("a", keep);
    std::map<std::string, Bytes> files = {{"a.d88", a.image}, {"b.d88", b.image}, {"a", keep}};
    files.insert(b.files.begin(), b.files.end());
    // a.d88 is skipped and b.d88 is extracted as usual. The skip alone makes the status 1.
    expect_run(run_soundext({"a.d88", "b.d88"}), 1, b.out, "a.d88: skipped: a is not a folder\n");
    expect_tree(files, b.folders);

    // A symbolic link to a file is left as it is, and so is what it points to.
    if (under_wine()) return;  // wine follows the link and sees a file
    fs::remove(work_ / "a");
    // A relative link "a" to b.d88, which the run must neither follow nor replace.
    fs::create_symlink("b.d88", work_ / "a");
    expect_run(run_soundext({"a.d88"}), 1, "", "a.d88: skipped: a is not a folder\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work_ / "a")));
    EXPECT_EQ(fs::read_symlink(work_ / "a"), "b.d88");
    // The file the link points to keeps its bytes.
    EXPECT_TRUE(same_bytes(d88test::read_file((work_ / "b.d88").string()), b.image));
}

TEST_F(CollectionRun, TheImageInsideItsOwnFolderIsNeverReplaced) {
    // game/game.d88, extracted with -o . into game/, where PMD is a hard link to the image.
    const DiskBuilder disk = sound_disk({38, 39, 0, 320}, Rest::absent);
    const Bytes image = disk.build();
    put("game/game.d88", image);
    // game/PMD and the image are one file, so writing PMD there would replace the image.
    fs::create_hard_link(work_ / "game/game.d88", work_ / "game/PMD");
    Outcome outcome = listing_outcome(disk, profile_of('a'));
    std::map<std::string, Bytes> files = {{"game/game.d88", image}, {"game/PMD", image}};
    // PMD is expected to keep the image's bytes, and all the other outputs to be written.
    for (const auto& file : outcome.files)
        if (file.first != "PMD") files["game/" + file.first] = file.second;
    // Taking PMD out of the outcome also takes it out of written_text, so the printed list leaves
    // it out.
    drop_file(outcome, "PMD");
    expect_run(run_soundext({"-o", ".", "game/game.d88"}), 1,
               "game/game.d88: disk 1: soundext-a -> ./game/ (" + written_text(outcome) + ")\n",
               "game/game.d88: disk 1: PMD could not be written in ./game/\n");
    expect_tree(files, {"game"});
}

TEST_F(CollectionRun, TwoFilesWithOneStemNeverShareAFolder) {
    const Kind first = sound_file("game.d88", "game", {{sound_disk({38, 39, 0, 320}, Rest::absent), 'a'}});
    const Bytes second_image = sound_disk({20, 21, 1, 425}, Rest::absent).build();
    put("game.d88", first.image);
    put("game.d77", second_image);
    // A third file with the same stem, in another folder, is used in the second half.
    put("old/game.d88", second_image);
    std::map<std::string, Bytes> files = {
        {"game.d88", first.image}, {"game.d77", second_image}, {"old/game.d88", second_image}};
    files.insert(first.files.begin(), first.files.end());
    // game.d77 wants the folder game/, which game.d88 already took earlier in the same run, so it
    // is skipped and status is 1.
    expect_run(run_soundext({"game.d88", "game.d77"}), 1, first.out,
               "game.d77: skipped: its folder game/ is already that of game.d88\n");
    expect_tree(files, {"game", "old"});

    // Under one output folder, and by another spelling of it; a dry run says the same.
    fs::remove_all(work_ / "game");
    std::string out;
    std::istringstream lines(first.out);
    // The expected lines gain "./" after the arrow to match the output folder "." given with -o.
    for (std::string line; std::getline(lines, line);) out += line.replace(line.find(" -> "), 4, " -> ./") + "\n";
    for (bool dry_run : {true, false}) {
        SCOPED_TRACE(dry_run ? "a dry run" : "the run");
        std::vector<std::string> args = {"-o", "."};
        // -n asks for a dry run, as --dry-run does.
        if (dry_run) args.insert(args.begin(), "-n");
        args.insert(args.end(), {"game.d88", "old/game.d88"});
        std::string expected_out = out;
        if (dry_run) {
            const std::string::size_type paren = expected_out.find(" (");
            // first.out is a single line, so cutting it at " (" and adding " (dry run)" gives the
            // whole expected output.
            expected_out = expected_out.substr(0, paren) + " (dry run)\n";
        }
        expect_run(run_soundext(args), 1, expected_out,
                   "old/game.d88: skipped: its folder ./game/ is already that of game.d88\n");
    }
    // The dry run wrote nothing, and the real run put game/ back as the first part of the test had
    // it.
    expect_tree(files, {"game", "old"});
}

// Files beside theirs in two folders, taken in turns, and again over what the first run left:
// each output replaced whole, with the permission bits of the file it replaces, and no scratch
// folder left in either folder.
TEST_F(CollectionRun, FilesInTurnsFromTwoFoldersReplaceTheirOutputsAndLeaveNoScratch) {
    // The files come in turns from one, two and one again, so the run goes back to a folder it has
    // already used.
    const std::vector<Kind> kinds = {
        sound_file("one/a.d88", "one/a", {{sound_disk({38, 39, 0, 320}, Rest::absent), 'a'}}),
        sound_file("two/b.d88", "two/b", {{sound_disk({20, 21, 1, 425}, Rest::zeros), 'b'}}),
        sound_file("one/c.d88", "one/c", {{sound_disk({32, 33, 0, 361}, Rest::e5), 'c'}}),
    };
    std::vector<std::string> args;
    std::string out;
    std::map<std::string, Bytes> files;
    std::set<std::string> folders = {"one", "two"};
    for (const Kind& kind : kinds) {
        put(kind.name, kind.image);
        args.push_back(kind.name);
        out += kind.out;
        files[kind.name] = kind.image;
        files.insert(kind.files.begin(), kind.files.end());
        folders.insert(kind.folders.begin(), kind.folders.end());
    }
    expect_run(run_soundext(args), 0, out, "");
    expect_tree(files, folders);

    // Owner read and write only, so the check can tell whether a replaced output keeps the mode of
    // the file it replaced.
    const fs::perms private_file = fs::perms::owner_read | fs::perms::owner_write;
    for (const char* name : {"one/a/PMD", "two/b/PMD", "one/c/ADPCM"}) {
        // Short "old" contents: after the second run the tree must match the first run's, so each
        // output was replaced whole.
        put(name, Bytes{'o', 'l', 'd'});
        fs::permissions(work_ / name, private_file);
    }
    expect_run(run_soundext(args), 0, out, "");
    expect_tree(files, folders);
    if (under_wine()) return;  // a Windows program keeps no mode
    for (const char* name : {"one/a/PMD", "two/b/PMD", "one/c/ADPCM"})
        EXPECT_EQ(fs::status(work_ / name).permissions(), private_file) << name;
}

// A folder on another file system than the folder it is made in (here a symbolic link to a
// folder in /dev/shm) cannot take files moved from a scratch folder beside it: its disk gets a
// scratch folder inside it, and the file after it the shared one again.
TEST_F(CollectionRun, AFolderOnAnotherFileSystemIsWrittenThroughAScratchFolderInside) {
    if (under_wine()) GTEST_SKIP() << "wine follows the link to a folder of its own drive";
    std::string pattern = "/dev/shm/soundext-e2e-elsewhere-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern then holds the folder's name.
    if (!fs::is_directory("/dev/shm") || mkdtemp(&pattern[0]) == nullptr) GTEST_SKIP() << "needs /dev/shm";
    const fs::path elsewhere = pattern;
    struct stat here_info, elsewhere_info;
    // Different st_dev values are how the test knows the two folders are on different file
    // systems; without that the test is skipped.
    const bool other_device = stat(work_.c_str(), &here_info) == 0 && stat(elsewhere.c_str(), &elsewhere_info) == 0 &&
                              here_info.st_dev != elsewhere_info.st_dev;
    if (!other_device) {
        fs::remove_all(elsewhere);
        GTEST_SKIP() << "/dev/shm is on the test folder's file system";
    }
    const Kind a = sound_file("a.d88", "a", {{sound_disk({38, 39, 0, 320}, Rest::absent), 'a'}});
    const Kind b = sound_file("b.d88", "b", {{sound_disk({20, 21, 1, 425}, Rest::zeros), 'b'}});
    put("a.d88", a.image);
    put("b.d88", b.image);
    // The folder for a.d88 is a link to the folder on the other file system.
    fs::create_directory_symlink(elsewhere, work_ / "a");
    const RunResult result = run_soundext({"a.d88", "b.d88"});
    std::map<std::string, Bytes> there;
    std::set<std::string> there_folders;
    // Read before removing, since the link's target is deleted right after.
    tree_of(elsewhere, there, there_folders);
    fs::remove_all(elsewhere);
    expect_run(result, 0, a.out + b.out, "");
    std::map<std::string, Bytes> expected_there;
    // a.files is keyed "a/PMD" and so on, and substr(2) drops the "a/" to give paths inside the
    // linked folder.
    for (const auto& file : a.files) expected_there[file.first.substr(2)] = file.second;  // without "a/"
    // No folder is left inside the linked folder, so the scratch folder made there was removed.
    EXPECT_EQ(there_folders, std::set<std::string>());
    EXPECT_EQ(there, expected_there);
    // The link is removed first, or tree_of would list it as neither file nor folder.
    fs::remove(work_ / "a");
    std::map<std::string, Bytes> files = {{"a.d88", a.image}, {"b.d88", b.image}};
    files.insert(b.files.begin(), b.files.end());
    expect_tree(files, b.folders);
}

// A disk's folder inside a file's folder is that file's too.
TEST_F(CollectionRun, ADiskFolderTakenInTheRunIsNotShared) {
    // This file's own folder, multi/disk2, is the one that multi.d88's second disk would use.
    const Kind b = sound_file("multi/disk2.d88", "multi/disk2", {{sound_disk({20, 21, 1, 425}, Rest::absent), 'b'}});
    const Kind multi = sound_file("multi.d88", "multi",
                                  {{formatted_disk(0xE5), '\0'},
                                   {sound_disk({35, 36, 0, 304}, Rest::absent), 'h'},
                                   {sound_disk({32, 33, 0, 432}, Rest::absent), 'f'}});
    put("multi/disk2.d88", b.image);
    put("multi.d88", multi.image);
    std::map<std::string, Bytes> files = {{"multi/disk2.d88", b.image}, {"multi.d88", multi.image}};
    files.insert(b.files.begin(), b.files.end());
    for (const auto& file : multi.files)
        if (file.first.rfind("multi/disk3/", 0) == 0) files.insert(file);
    const std::string disk3_line = multi.out.substr(multi.out.find("multi.d88: disk 3"));
    expect_run(run_soundext({"multi/disk2.d88", "multi.d88"}), 1, b.out + disk3_line,
               "multi.d88: disk 2: skipped: its folder multi/disk2/ is already that of multi/disk2.d88\n");
    expect_tree(files, {"multi", "multi/disk2", "multi/disk3"});
}

TEST_F(CollectionRun, SignalsMidRunLeaveOnlyCompleteFiles) {
    if (under_emulator()) GTEST_SKIP() << "signals are sent to the program itself";
    const DiskBuilder disk = sound_disk({38, 39, 0, 320}, Rest::absent);
    const Outcome outcome = listing_outcome(disk, profile_of('a'));
    const Bytes image = disk.build();
    std::vector<std::string> args;
    // Forty copies of one image, so that the run is still going when the signal arrives.
    for (int i = 0; i < 40; ++i) args.push_back("disk" + std::to_string(i) + ".d88");
    // The signal comes at some point of the run, wherever that is: whatever it finds, only
    // whole files are left, and no scratch directory.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        for (int delay_ms : {5, 20, 40}) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + " after " + std::to_string(delay_ms) + " ms");
            clear_work();
            for (const std::string& name : args) put(name, image);
            RunOptions options;
            options.args = args;
            const pid_t pid = start(program_path(kSoundext), '\0', options);
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            kill(pid, signal_number);
            const RunResult result = finish(pid, options);
            // A run that ended by exiting rather than by a signal is accepted; one that ended by a
            // signal must have ended by the one sent.
            if (result.signal != 0) {
                EXPECT_EQ(result.signal, signal_number);
            }
            std::map<std::string, Bytes> files;
            std::set<std::string> folders;
            tree_of(work_, files, folders);
            for (const std::string& folder : folders) {
                // Any folder named with "soundext-" would be a scratch directory left behind; a
                // folder inside a folder would also be one, since each image's outputs go straight
                // into its own folder.
                EXPECT_EQ(folder.find("soundext-"), std::string::npos) << "left behind: " << folder;
                EXPECT_EQ(folder.find('/'), std::string::npos) << "a folder in a folder: " << folder;
            }
            for (const auto& file : files) {
                const std::string::size_type slash = file.first.find('/');
                // Files at the top level are the input images.
                if (slash == std::string::npos) continue;  // an image
                // Every output must be a whole file of the model; a cut-off one would fail
                // same_bytes.
                auto expected = outcome.files.find(file.first.substr(slash + 1));
                if (expected == outcome.files.end())
                    ADD_FAILURE() << "unexpected file: " << file.first;
                else
                    EXPECT_TRUE(same_bytes(file.second, expected->second)) << file.first;
            }
        }
    }
}

TEST_F(CollectionRun, AProgressLineOnATerminalIsKeptInPlaceAndCleared) {
    if (under_emulator()) GTEST_SKIP() << "the terminal is the host's";
    const Kind a = sound_file("a.d88", "a", {{sound_disk({38, 39, 0, 320}, Rest::absent), 'a'}});
    const Kind b = sound_file("b.d88", "b", {{sound_disk({20, 21, 1, 425}, Rest::absent), 'b'}});
    put("a.d88", a.image);
    put("b.d88", b.image);
    // The progress text is wiped by writing spaces over its full width: "[1/2] a.d88" is 11
    // characters, and "[2/2] missing.d88" is 17, as in the second case.
    const std::string blank = "\r" + std::string(11, ' ') + "\r";  // as long as "[1/2] a.d88"
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"a.d88", "b.d88"}, "\r[1/2] a.d88" + blank + "\r[2/2] b.d88" + blank},
        {{"a.d88", "missing.d88"}, "\r[1/2] a.d88" + blank + "\r[2/2] missing.d88" + "\r" + std::string(17, ' ') +
                                       "\rmissing.d88: the file cannot be opened\n"},
        {{"a.d88"}, ""},  // one file: no progress
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        int reader = -1, writer = -1;
        termios raw{};
        // Raw mode keeps the terminal from turning "\n" into "\r\n", so the bytes read are the
        // bytes written.
        cfmakeraw(&raw);  // no line-ending translation
        ASSERT_EQ(openpty(&reader, &writer, nullptr, &raw, nullptr), 0);
        RunOptions options;
        options.args = c.args;
        options.stderr_fd = writer;
        const RunResult result = run(kSoundext, options);
        // The parent's copy of the terminal's program side is closed, so the reads below end once
        // the output is drained.
        close(writer);
        std::string err;
        char buffer[512];
        for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(got));
        close(reader);
        EXPECT_EQ(err, c.err);
        // missing.d88 adds no output line, so in that case only a.d88's line is expected on
        // standard output.
        EXPECT_EQ(result.out, c.args.size() == 2 && c.args[1] == "b.d88" ? a.out + b.out : a.out);
    }
}

}  // namespace
