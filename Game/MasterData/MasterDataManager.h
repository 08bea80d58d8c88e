// The game's design data: one MasterData root filled from JSON documents at construction.
// Tables load one after another in the root's field order; the first failing table stops the
// load with an exception that names the table (and the entry of a folder table), and the tables
// before it stay set. Nothing is reloaded or written back while the game runs.
#pragma once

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

struct MasterDataManager : System::Object
{
    VANTIX_OBJECT(MasterDataManager);
    VANTIX_FIELD(Ref<MasterData>, m_Data, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<GroupLookup>, m_Groups, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<DefinitionIndex>, m_Definitions, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<NameLookup>, m_Names, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<LevelCurves>, m_Curves, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<ProgressHelpers>, m_Progress, Vantix::kFieldPrivate);

    static constexpr const char* kCommonFolder = "Common";

    MasterDataManager(); // from the engine's resources
    explicit MasterDataManager(Ref<MasterDataSource> source);

    Ref<MasterData> GetData() const { return m_Data; }
    Ref<GroupLookup> GetGroupLookup() const { return m_Groups; }
    Ref<DefinitionIndex> GetDefinitionIndex() const { return m_Definitions; }
    Ref<NameLookup> GetNameLookup() const { return m_Names; }
    Ref<LevelCurves> GetLevelCurves() const { return m_Curves; }
    Ref<ProgressHelpers> GetProgressHelpers() const { return m_Progress; }

    static void LoadAllTables(Ref<MasterData> root, Ref<MasterDataSource> source);
    // The value type of a folder table's dictionary; a general exception names the table when
    // the field is not a dictionary keyed by strings.
    static Vantix::RtClass* GetDictionaryValueType(StringRef tableName, Vantix::RtClass* fieldType);
    // True when every ordered id is a catalogue entry and each of its districts is defined.
    static bool ValidateCatalogueOrder();
};
} // namespace Game
