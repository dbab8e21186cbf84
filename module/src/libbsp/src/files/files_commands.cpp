// Stored list, pattern and correction files: the commands of positions 170-184; their data base
// fragment: module/conf/db/170-184-files.yaml.
//
// Each stored list is one file in the configuration folder, its kind told by the suffix, holding
// the list's records one after another. A name from the client is a plain file name of that
// folder, never a path: no command reads, writes or removes anything outside it.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp/fs_utils.h"
#include "bsp/reply_text.h"
#include "bsp_log.h"
#include "commands/group_tables.h"
#include "flatness/flat_corr.h"
#include "list/list_entry.h"
#include "list/list_load.h"
#include "posix/atomic_file.h"
#include "pulse_pattern/pattern_entry.h"
#include "pulse_pattern/pattern_load.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kLogSource = "scpi_bsp_if";

// A catalogue answer holds at most this many characters.
constexpr size_t kCatalogueLimit = 16383;
constexpr size_t kLongestName = 255;
// Room to read a name past the longest accepted one, so a long name is refused by name.
constexpr size_t kNameBuffer = 4096;
// Far beyond the largest table of any kind: a longer file is no list of ours and is not read in.
constexpr uint32_t kLargestFile = 1u << 20;

// One kind of stored file: its suffix, its records and the texts of its commands.
struct StoredKind {
    const char* suffix;
    uint32_t recordSize;
    uint32_t (*records)();
    void (*copyOut)(char* buffer, uint32_t size);
    const char* emptyText;
    const char* emptyLog;
    const char* saveText;
    const char* saveLog;
    const char* openText;
    const char* openLog;
    const char* readText;
    const char* readLog;
    const char* partialText;
    const char* partialLog;
};

FpgaControl& controller()
{
    return *FpgaControl::getInstance();
}

FlatCorr& corrections()
{
    return *FlatCorr::getInstance();
}

const StoredKind kFrequencyLists{
    ".flist",
    static_cast<uint32_t>(bsp::kListEntrySize),
    [] { return controller().getFreqListCounter(); },
    [](char* buffer, uint32_t size) { controller().uploadFreqList(buffer, size); },
    "frequency list is empty",
    "%s: frequency list is empty\n",
    "failure saving list file %s",
    "%s: failure saving list file %s",
    "failed openning list file %s",
    "%s: failure openning list file %s",
    "failed to read list %s data",
    "%s: Failed to read list %s data\n",
    "partial deletion of frequency list files",
    "%s: partial deletion of frequency list files\n",
};

const StoredKind kPatterns{
    ".plist",
    static_cast<uint32_t>(bsp::kPattEntrySize),
    [] { return controller().getPulsePatternListCounter(); },
    [](char* buffer, uint32_t size) { controller().uploadPulsePatternList(buffer, size); },
    "pattern list is empty",
    "%s: pattern list is empty\n",
    "failure saving list file %s",
    "%s: failure saving list file %s",
    "failed openning pattern file %s",
    "%s: failure openning pattern file %s",
    "failed to read pattern %s data",
    "%s: Failed to read pattern %s data\n",
    "partial deletion of pattern list files",
    "%s: partial deletion of pattern list files\n",
};

const StoredKind kCorrections{
    ".clist",
    static_cast<uint32_t>(kFCPointRecordSize),
    [] { return corrections().getFCPointsCounter(); },
    [](char* buffer, uint32_t size) { corrections().downloadFlatCorrData(reinterpret_cast<uint8_t*>(buffer), size); },
    "Flatness correction points list is empty",
    "%s: FC points list is empty\n",
    "failure saving flatness correction points file %s",
    "%s: failure saving flaness correction points file %s",
    "failed openning flatness correction file %s",
    "%s: failure openning flatness correction file %s",
    "failed to read %s data",
    "%s: Failed to read %s data\n",
    "partial deletion of flatness correction list files",
    "%s: partial deletion of flatness correction list files\n",
};

// In the order the delete-all command removes them.
const StoredKind* const kKinds[] = {&kFrequencyLists, &kPatterns, &kCorrections};

std::string pathOf(const std::string& fileName)
{
    return std::string(get_scpi_bsp_config_path()) + "/" + fileName;
}

// A file of the configuration folder itself: no separator, no way up, nothing hidden, nothing
// a listing or a log could not show.
bool isPlainFileName(const std::string& name)
{
    if (name.empty() || name.size() > kLongestName || name[0] == '.') return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '/' || c == '\\') return false;
    }
    return true;
}

// The correction commands name a missing name parameter by what it is.
bsp::FrameLogs nameLogs(const StoredKind& kind)
{
    if (&kind != &kCorrections) return {};
    bsp::FrameLogs logs = bsp::FrameLogs::named("filename");
    logs.missing = "%s:Failed to retrieve a mandatory filename parameter";
    return logs;
}

// A name a list can be stored under: one the catalogue answers can show as it is (";" and ","
// separate their entries, '"' quotes the correction catalogue, "#" could start a block) and
// short enough that the file's temporary name, suffix included, fits the file system.
bool isStorableName(const std::string& name, const StoredKind& kind)
{
    return name.size() + std::strlen(kind.suffix) <= kavri::kLongestReplaceableName &&
           name.find_first_of(";,\"#") == std::string::npos;
}

bool refuseName(bsp::CommandFrame& frame, const std::string& name)
{
    bsp::pushError(frame.context(), SCPI_ERROR_FILE_NAME_NOT_FOUND, "invalid file name %s", name.c_str());
    BSP_LOG(LogLevel_WARN, "%s: invalid file name %s\n", frame.pattern(), name.c_str());
    return false;
}

// The name parameter, refused with -256 unless it is a plain file name.
bool readName(bsp::CommandFrame& frame, const bsp::FrameLogs& logs, std::string& name)
{
    std::vector<char> text(kNameBuffer);
    if (!frame.readText(0, text.data(), text.size(), logs)) return false;
    name = text.data();
    return isPlainFileName(name) || refuseName(frame, name);
}

bool refuseAllocation(bsp::CommandFrame& frame)
{
    bsp::pushError(frame.context(), SCPI_ERROR_OUT_OF_MEMORY_FOR_REQ_OP, "list allocation failed");
    BSP_LOG(LogLevel_TRACE, "%s: Failed to allocate buffer memory. Aborting\n", frame.pattern());
    return false;
}

// A listing entry "<name> \t<size> bytes," with its name escaped: a file stored before names
// were checked may hold ";", a quote or "#", which would read as reply grammar.
std::string shownEntry(const std::string& entry)
{
    const size_t nameEnd = entry.rfind(" \t");
    if (nameEnd == std::string::npos) return bsp::escaped(entry);
    return bsp::escaped(std::string_view(entry).substr(0, nameEnd)) + entry.substr(nameEnd);
}

// "<name> \t<size> bytes," of each file of the kind, in folder order, then the file system's
// space; nothing when the whole would not fit the answer.
std::optional<std::string> catalogue(const StoredKind& kind)
{
    FSUtils& fs = *FSUtils::getInstance();
    const std::string folder = get_scpi_bsp_config_path();
    std::string text;
    for (auto listed = fs.get_next_file_with_suffix(folder, kind.suffix, true); listed;
         listed = fs.get_next_file_with_suffix(folder, kind.suffix, false)) {
        const std::string entry = shownEntry(*listed);
        if (text.size() + entry.size() > kCatalogueLimit) {
            fs.cleanup();
            return std::nullopt;
        }
        text += entry;
    }
    if (const auto space = FSUtils::get_filesystem_info(folder)) {
        if (text.size() + space->size() > kCatalogueLimit) return std::nullopt;
        text += *space;
    }
    return text;
}

scpi_result_t answerCatalogue(scpi_t* context, const char* callback, const StoredKind& kind)
{
    bsp::CommandFrame frame(context, callback);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const std::optional<std::string> text = catalogue(kind);
    if (!text) {
        bsp::pushError(context, SCPI_ERROR_EXECUTION_ERROR, "too many files. cannot output all. please delete some");
        BSP_LOG(LogLevel_TRACE, "%s: Failed to output all files. too many\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // The correction catalogue is quoted text, the others plain characters.
    if (&kind == &kCorrections) return frame.answerText(text->c_str(), SCPI_ERROR_USER_REQUEST);
    if (text->empty()) return frame.answerNothing();  // neither the folder nor its file system could be read
    return frame.answerCharacters(*text);
}

// Saves the kind's list in memory as the file `name` + suffix; the name on success.
scpi_result_t store(scpi_t* context, const char* callback, const StoredKind& kind, std::string& name)
{
    bsp::CommandFrame frame(context, callback);
    if (!frame.enabled() || !readName(frame, nameLogs(kind), name)) return SCPI_RES_ERR;
    if (!isStorableName(name, kind)) {
        refuseName(frame, name);
        return SCPI_RES_ERR;
    }
    const uint32_t records = kind.records();
    if (records == 0) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "%s", kind.emptyText);
        BSP_LOG(LogLevel_TRACE, kind.emptyLog, frame.pattern());
        return SCPI_RES_ERR;
    }
    const uint32_t length = records * kind.recordSize;
    std::vector<char> bytes;
    try {
        bytes.assign(length, 0);
    } catch (const std::bad_alloc&) {
        refuseAllocation(frame);
        return SCPI_RES_ERR;
    }
    kind.copyOut(bytes.data(), length);
    // Atomic: a failed save leaves the file of that name as it was.
    if (!FSUtils::saveBufferToFile(pathOf(name + kind.suffix), bytes.data(), length)) {
        bsp::pushError(context, SCPI_ERROR_MEDIA_FULL, kind.saveText, name.c_str());
        BSP_LOG(LogLevel_TRACE, kind.saveLog, frame.pattern(), name.c_str());
        return SCPI_RES_ERR;
    }
    return frame.finishSetting();
}

// The whole file `name` + suffix of the kind; false with the error pushed when it is missing,
// empty or cannot be read whole. Memory is left alone then.
bool readStored(bsp::CommandFrame& frame, const StoredKind& kind, std::string& name, std::vector<char>& bytes)
{
    if (!readName(frame, nameLogs(kind), name)) return false;
    const std::string path = pathOf(name + kind.suffix);
    const uint32_t length = FSUtils::getFileLen(path);
    if (length == 0) {
        bsp::pushError(frame.context(), SCPI_ERROR_FILE_NAME_NOT_FOUND, kind.openText, name.c_str());
        BSP_LOG(LogLevel_TRACE, kind.openLog, frame.pattern(), name.c_str());
        return false;
    }
    if (length > kLargestFile) return refuseAllocation(frame);
    try {
        bytes.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return refuseAllocation(frame);
    }
    if (!FSUtils::readBufferFromFile(path, bytes.data(), length)) {
        bsp::pushError(frame.context(), SCPI_ERROR_STORAGE_FAULT, kind.readText, name.c_str());
        BSP_LOG(LogLevel_TRACE, kind.readLog, frame.pattern(), name.c_str());
        return false;
    }
    return true;
}

// Removes every file of the kind; false when one could not be removed (the others are).
bool removeAll(const StoredKind& kind)
{
    return FSUtils::delete_all_suffix_files(get_scpi_bsp_config_path(), kind.suffix);
}

scpi_result_t deleteKind(scpi_t* context, const char* callback, const StoredKind& kind)
{
    bsp::CommandFrame frame(context, callback);
    if (!frame.enabled()) return SCPI_RES_ERR;
    if (removeAll(kind)) return frame.finishSetting();
    bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "%s", kind.partialText);
    BSP_LOG(LogLevel_WARN, kind.partialLog, frame.pattern());
    return SCPI_RES_ERR;
}

uint32_t bytesHeld(const StoredKind& kind)
{
    return kind.records() * kind.recordSize;
}

}  // namespace

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_CAT_LIST_Q(scpi_t* context)
{
    return answerCatalogue(context, __func__, kFrequencyLists);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_CAT_PATT_Q(scpi_t* context)
{
    return answerCatalogue(context, __func__, kPatterns);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_CAT_UCOR_Q(scpi_t* context)
{
    return answerCatalogue(context, __func__, kCorrections);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_STOR_LIST(scpi_t* context)
{
    std::string name;
    return store(context, __func__, kFrequencyLists, name);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_STOR_PATT(scpi_t* context)
{
    std::string name;
    return store(context, __func__, kPatterns, name);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_STOR_UCOR(scpi_t* context)
{
    std::string name;
    const scpi_result_t result = store(context, __func__, kCorrections, name);
    // The correction list remembers the name it was last stored under or loaded from.
    if (result == SCPI_RES_OK) corrections().setFCFilename(name.c_str());
    return result;
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_LOAD_LIST(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    std::string name;
    std::vector<char> bytes;
    if (!frame.enabled() || !readStored(frame, kFrequencyLists, name, bytes)) return SCPI_RES_ERR;
    bsp::reportFreqListLoad(context, frame.pattern(),
                            controller().loadFreqList(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // As the block load: the records before a refused one stay stored; the pushed error tells.
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_LOAD_PATT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    std::string name;
    std::vector<char> bytes;
    if (!frame.enabled() || !readStored(frame, kPatterns, name, bytes)) return SCPI_RES_ERR;
    // A file with a step the step definition refuses is refused whole, as a refused load.
    if (!bsp::patternRecordsFit(frame, bytes.data(), static_cast<uint32_t>(bytes.size()), SCPI_ERROR_USER_REQUEST))
        return SCPI_RES_ERR;
    return bsp::finishPatternLoad(frame,
                                  controller().loadPulsePatternList(bytes.data(), static_cast<uint32_t>(bytes.size())),
                                  SCPI_ERROR_USER_REQUEST);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_LOAD_UCOR(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    std::string name;
    std::vector<char> bytes;
    if (!frame.enabled() || !readStored(frame, kCorrections, name, bytes)) return SCPI_RES_ERR;
    if (corrections().loadFlatCorrData(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       static_cast<uint32_t>(bytes.size())) != 0) {
        // The list and its name stay as they were.
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "Failed to parse %s data", name.c_str());
        BSP_LOG(LogLevel_WARN, "%s:Failed to parse %s data\n", frame.pattern(), name.c_str());
        return SCPI_RES_ERR;
    }
    // The level follows at its next change, not now.
    corrections().setFCFilename(name.c_str());
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_SIZE_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    char text[128];
    const int length = std::snprintf(
        text, sizeof text, "list sizes: frequency %lu bytes pattern %lu bytes FC points %lu",
        static_cast<unsigned long>(bytesHeld(kFrequencyLists)), static_cast<unsigned long>(bytesHeld(kPatterns)),
        static_cast<unsigned long>(bytesHeld(kCorrections)));
    return frame.answerCharacters(std::string_view(text, static_cast<size_t>(length)));
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_DEL_FILE(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    std::string name;
    if (!frame.enabled() || !readName(frame, {}, name)) return SCPI_RES_ERR;
    bool stored = false;
    for (const StoredKind* kind : kKinds) stored = stored || name.find(kind->suffix) != std::string::npos;
    // A name of no stored kind names no list file: refused, nothing removed.
    if (!stored) {
        refuseName(frame, name);
        return SCPI_RES_ERR;
    }
    const std::string path = pathOf(name);
    if (!FSUtils::delete_file(path)) {
        bsp::pushError(context, SCPI_ERROR_FILE_NAME_NOT_FOUND, "deleting %s failure", path.c_str());
        BSP_LOG(LogLevel_TRACE, "%s: Failed delete %s\n", frame.pattern(), path.c_str());
        return SCPI_RES_ERR;
    }
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_DEL_LIST(scpi_t* context)
{
    return deleteKind(context, __func__, kFrequencyLists);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_DEL_PATT(scpi_t* context)
{
    return deleteKind(context, __func__, kPatterns);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_DEL_UCOR(scpi_t* context)
{
    return deleteKind(context, __func__, kCorrections);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_FILE_DEL_ALL(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    bool whole = true;
    // Every kind is tried, also after one failed.
    for (const StoredKind* kind : kKinds) {
        if (removeAll(*kind)) continue;
        whole = false;
        BSP_LOG(LogLevel_WARN, "%s: partial deletion of %s files\n", frame.pattern(), kind->suffix);
    }
    if (whole) return frame.finishSetting();
    bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "partial deletion of files");
    return SCPI_RES_ERR;
}

const bsp::CommandTable bsp::filesCommands = {
    bsp::commandRow(170, BSP_CALLBACK(CC_SYST_FILE_CAT_LIST_Q), bsp::NotStashed, {}),
    bsp::commandRow(171, BSP_CALLBACK(CC_SYST_FILE_CAT_PATT_Q), bsp::NotStashed, {}),
    bsp::commandRow(172, BSP_CALLBACK(CC_SYST_FILE_CAT_UCOR_Q), bsp::NotStashed, {}),
    bsp::commandRow(173, BSP_CALLBACK(CC_SYST_FILE_STOR_LIST), bsp::NotStashed, {bsp::kText}),
    bsp::commandRow(174, BSP_CALLBACK(CC_SYST_FILE_STOR_PATT), bsp::NotStashed, {bsp::kText}),
    bsp::commandRow(175, BSP_CALLBACK(CC_SYST_FILE_STOR_UCOR), bsp::NotStashed, {bsp::kText}),
    bsp::commandRow(176, BSP_CALLBACK(CC_SYST_FILE_LOAD_LIST), bsp::NotStashed, {bsp::kText}),
    bsp::commandRow(177, BSP_CALLBACK(CC_SYST_FILE_LOAD_PATT), bsp::NotStashed, {bsp::kText}),
    bsp::commandRow(178, BSP_CALLBACK(CC_SYST_FILE_LOAD_UCOR), bsp::NotStashed, {bsp::kText}),
    bsp::commandRow(179, BSP_CALLBACK(CC_SYST_FILE_SIZE_Q), bsp::NotStashed, {}),
    bsp::commandRow(180, BSP_CALLBACK(CC_SYST_FILE_DEL_FILE), bsp::NotStashed, {bsp::kText}),
    bsp::commandRow(181, BSP_CALLBACK(CC_SYST_FILE_DEL_LIST), bsp::NotStashed, {}),
    bsp::commandRow(182, BSP_CALLBACK(CC_SYST_FILE_DEL_PATT), bsp::NotStashed, {}),
    bsp::commandRow(183, BSP_CALLBACK(CC_SYST_FILE_DEL_UCOR), bsp::NotStashed, {}),
    bsp::commandRow(184, BSP_CALLBACK(CC_SYST_FILE_DEL_ALL), bsp::NotStashed, {}),
};
