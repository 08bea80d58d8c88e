// The game's design data: one MasterData root filled from JSON documents at construction.
// Tables load one after another in the root's field order; the first failing table stops the
// load with an exception that names the table (and the entry of a folder table), and the tables
// before it stay set. Nothing is reloaded or written back while the game runs.
#pragma once

#include <string>
#include <vector>

#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataRecords.h"
#include "Game/MasterData/ProgressHelpers.h"

namespace Game
{
using TextTable = DictionaryRef<StringRef, StringRef>;

// Where the documents come from: a folder name gives its documents by name (name -> JSON text).
struct MasterDataSource : System::Object
{
    VANTIX_OBJECT(MasterDataSource);
    // The engine's resources: the text assets under "MasterData/<folder>/".
    VANTIX_VIRTUAL(TextTable, LoadFolder, (StringRef folder));
};

// Documents read from "<root>/<folder>/<name>.json" on disk (tools and tests).
struct DirectoryMasterDataSource : MasterDataSource
{
    VANTIX_OBJECT(DirectoryMasterDataSource);
    VANTIX_FIELD(StringRef, root);
    VANTIX_OVERRIDE(TextTable, LoadFolder, (StringRef folder));
};

// Documents held in memory: folder name -> (name -> JSON text) (the content builder).
struct TextMasterDataSource : MasterDataSource
{
    VANTIX_OBJECT(TextMasterDataSource);
    VANTIX_FIELD((DictionaryRef<StringRef, TextTable>), folders);
    void Add(StringRef folder, StringRef name, StringRef json);
    VANTIX_OVERRIDE(TextTable, LoadFolder, (StringRef folder));
};

struct MasterDataManager : System::Object
{
    VANTIX_OBJECT(MasterDataManager);
    VANTIX_FIELD(Ref<MasterData>, m_Data, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<GroupLookup>, m_Groups, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<DefinitionIndex>, m_Definitions, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<NameLookup>, m_Names, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<LevelCurves>, m_Curves, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<ProgressHelpers>, m_Progress, Vantix::kFieldPrivate);
    // Found at load: members the documents lack that read as nothing (no declared default), and
    // ids listed twice where records are found by id.
    VANTIX_FIELD(ListRef<StringRef>, m_MissingMembers, Vantix::kFieldPrivate);

    static constexpr const char* kCommonFolder = "Common";

    MasterDataManager(); // from the engine's resources
    explicit MasterDataManager(Ref<MasterDataSource> source);

    Ref<MasterData> GetData() const { return m_Data; }
    Ref<GroupLookup> GetGroupLookup() const { return m_Groups; }
    Ref<DefinitionIndex> GetDefinitionIndex() const { return m_Definitions; }
    Ref<NameLookup> GetNameLookup() const { return m_Names; }
    Ref<LevelCurves> GetLevelCurves() const { return m_Curves; }
    Ref<ProgressHelpers> GetProgressHelpers() const { return m_Progress; }

    // `missing` (when given) receives one line per member a document lacks that reads as null.
    static void LoadAllTables(Ref<MasterData> root, Ref<MasterDataSource> source, ListRef<StringRef> missing = nullptr);
    // Every problem of the loaded data that would fail the game later, one line each naming the
    // document and the member: missing members, empty folder tables and lists the rules index,
    // negative prices and costs, districts without a catalogue entry, a broken travel order or
    // prestige table. Empty when the data is sound.
    ListRef<StringRef> Validate();
    // Loads the documents of `source` without keeping them and returns every problem (a table
    // that cannot be loaded is one); empty when the data is sound. The instance slot is left
    // as it was found.
    static std::vector<std::string> Check(Ref<MasterDataSource> source);
    // The value type of a folder table's dictionary; a general exception names the table when
    // the field is not a dictionary keyed by strings.
    static Vantix::RtClass* GetDictionaryValueType(StringRef tableName, Vantix::RtClass* fieldType);
    // True when every ordered id is a catalogue entry and each of its districts is defined.
    static bool ValidateCatalogueOrder();
};
} // namespace Game
