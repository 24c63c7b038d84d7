#pragma once
// Every delete routine a cascade names, in one list: cascades, registrations and findings refer to
// a routine by its id here, never by a string written at the place of use. A routine is named by its
// project-folder name and has, where the table has one, a twin in the catalogue folder, the master
// data and the texts of another folder (the folder a call runs in picks the twin, TDataFolder).
//
//   X(id, name in the project folder, catalogue twin, master-data twin, other-folder twin, state)
//
// The state says whether this library builds the routine: Built routines are registered by the
// host's list of table classes (host/TableClasses.cpp), NotBuilt ones are recorded no-ops until their table lands. A test holds the list
// and the registry to each other; landing a table means flipping its line to Built.

#include "tables/DataFolder.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#define NIM_DELETE_ROUTINES(X)                                                                                  \
    X(DeleteTexteRecs, "DeleteTexteRecs", "DeleteKatTexteRecs", "", "", Built)                                  \
    X(DeleteTextzeileRecs, "DeleteTextzeileRecs", "DeleteKatTextzeileRecs", "DeleteStammTextzeileRecs",         \
      "DeleteTextzeileRecsExt", Built)                                                                          \
    X(DeleteTextHeaderRecs, "DeleteTextHeaderRecs", "DeleteKatTextHeaderRecs", "", "", Built)                   \
    X(DeleteTextErgHeaderRecs, "DeleteTextErgHeaderRecs", "DeleteKatTextErgHeaderRecs", "", "", Built)          \
    X(DeleteBeschrRecs, "DeleteBeschrRecs", "DeleteKatBeschrRecs", "", "", Built)                               \
    X(DeleteStlbBauKopfRecs, "DeleteStlbBauKopfRecs", "DeleteKatStlbBauKopfRecs", "", "", Built)                \
    X(DeleteStlbBauIdRecs, "DeleteStlbBauIdRecs", "DeleteKatStlbBauIdRecs", "", "", Built)                      \
    X(DeleteBauteilklasseRecs, "DeleteBauteilklasseRecs", "DeleteKatBauteilklasseRecs", "", "", Built)          \
    X(DeleteKatPreisRecs, "DeleteKatPreisRecs", "DeleteKatKatPreisRecs", "", "", Built)                         \
    X(DeleteKostenverteilungRecs, "DeleteKostenverteilungRecs", "", "", "", Built)                              \
    X(DeleteKostenverteilungOfBeschr, "DeleteKostenverteilungOfBeschr", "", "", "", Built)                      \
    X(DeleteTableTRecs, "DeleteTableTRecs", "DeleteKatTableTRecs", "", "", Built)                               \
    X(DeleteMatIdentRecs, "DeleteMatIdentRecs", "", "", "", Built)                                              \
    X(DeleteYProjektSummaryRecs, "DeleteYProjektSummaryRecs", "", "", "", Built)                                \
    X(DeleteYProjektSpezialRecs, "DeleteYProjektSpezialRecs", "", "", "", Built)                                \
    /* bill of quantities */                                                                                    \
    X(DeleteStrukturRecs, "DeleteStrukturRecs", "", "", "", Built)                                              \
    X(DeleteLvHierarchieRecs, "DeleteLvHierarchieRecs", "", "", "", Built)                                      \
    X(DeleteLvBgRecs, "DeleteLvBgRecs", "", "", "", Built)                                                      \
    X(DeleteLvBeschrRecs, "DeleteLvBeschrRecs", "", "", "", Built)                                              \
    X(DeleteMarkupSubQtyRecs, "DeleteMarkupSubQtyRecs", "", "", "", Built)                                      \
    X(DeleteBieterRecs, "DeleteBieterRecs", "", "", "", Built)                                                  \
    X(DeleteAngebotRecs, "DeleteAngebotRecs", "", "", "", Built)                                                \
    X(DeleteDokumentRecs, "DeleteDokumentRecs", "", "", "", Built)                                              \
    X(DeleteKatDokumentRecs, "DeleteKatDokumentRecs", "", "", "", Built)                                        \
    X(DeleteGaebRecs, "DeleteGaebRecs", "", "", "", Built)                                                      \
    /* contracts, invoices, addresses, staff and rights */                                                      \
    X(DeleteVertragRecs, "DeleteVertragRecs", "", "", "", Built)                                                \
    X(DeleteRechnungRecs, "DeleteRechnungRecs", "", "", "", Built)                                              \
    X(DeleteAbzugRecs, "DeleteAbzugRecs", "", "", "", Built)                                                    \
    X(DeleteYAdrBezRecs, "DeleteYAdrBezRecs", "", "", "", Built)                                                \
    X(DeleteProjectStammAdrRecs, "DeleteProjectStammAdrRecs", "", "", "", Built)                                \
    X(DeleteYFirmaNBRecs, "DeleteYFirmaNBRecs", "", "", "", Built)                                              \
    X(DeleteYFirmaQmRecs, "DeleteYFirmaQmRecs", "", "", "", Built)                                              \
    X(DeleteZugriffsRechtRecs, "DeleteZugriffsRechtRecs", "", "", "", Built)                                    \
    X(DeleteProjektZugriffsRechtRecs, "DeleteProjektZugriffsRechtRecs", "", "", "", Built)                      \
    /* measurement and calculation */                                                                           \
    X(DeleteAufmassHeaderRecs, "DeleteAufmassHeaderRecs", "", "", "", Built)                                    \
    X(TTbAufmass_DeleteRecs, "TTbAufmass.DeleteRecs", "", "", "", Built)                                        \
    X(UnlinkAufmassHeaderRecs, "UnlinkAufmassHeaderRecs", "", "", "", Built)                                    \
    X(UnlinkAufmassRecs, "UnlinkAufmassRecs", "", "", "", Built)                                                \
    X(DeleteATBeziehungRecs, "DeleteATBeziehungRecs", "", "", "", Built)                                        \
    X(TTbLvTeilmenge_DeleteRecs, "TTbLvTeilmenge.DeleteRecs", "", "", "", Built)                                \
    X(UnlinkLvTeilmengeRecs, "UnlinkLvTeilmengeRecs", "", "", "", Built)                                        \
    X(TTbRebAnsatz_DeleteRecs, "TTbRebAnsatz.DeleteRecs", "", "", "", Built)                                    \
    X(UnlinkRebAnsatzRecs, "UnlinkRebAnsatzRecs", "", "", "", Built)                                            \
    /* elements, locations and formulas */                                                                      \
    X(DeleteAnsatzRecs, "DeleteAnsatzRecs", "DeleteKatAnsatzRecs", "", "", Built)                               \
    X(DeleteVariableRecs, "DeleteVariableRecs", "DeleteKatVariableRecs", "", "", Built)                         \
    X(DeleteFlriRecs, "DeleteFlriRecs", "", "", "", Built)                                                      \
    X(DeleteBauteilRecs, "DeleteBauteilRecs", "DeleteKatBauteilRecs", "", "", Built)                            \
    X(DeleteTeilmengeRecs, "DeleteTeilmengeRecs", "", "", "", Built)                                            \
    X(DeleteTLanTMRecs, "DeleteTLanTMRecs", "", "", "", Built)                                                  \
    X(DeleteLktKostenRecs, "DeleteLktKostenRecs", "", "", "", Built)                                            \
    X(DeleteCtryRelRecs, "DeleteCtryRelRecs", "", "", "", Built)                                                \
    X(DeleteBeziehungRecs, "DeleteBeziehungRecs", "", "", "", Built)                                            \
    X(DeleteFlriSumRecs, "DeleteFlriSumRecs", "", "", "", Built)                                                \
    X(DeletePBRecs, "DeletePBRecs", "", "", "", Built)                                                          \
    X(DeleteLktPropertySetLinks, "DeleteLktPropertySetLinks", "", "", "", Built)

enum class TDeleteRoutineId : uint16_t {
#define NIM_DELETE_ROUTINE_ID_(id, project, catalogue, master, other, state) id,
    NIM_DELETE_ROUTINES(NIM_DELETE_ROUTINE_ID_)
#undef NIM_DELETE_ROUTINE_ID_
};

enum class TRoutineState : uint8_t { Built, NotBuilt };

struct TDeleteRoutineInfo {
    TDeleteRoutineId Id;
    std::string_view Names[kDataFolderCount];  // by TDataFolder; empty: no twin there
    TRoutineState State;

    constexpr std::string_view Name(TDataFolder folder) const { return Names[static_cast<int>(folder)]; }
};

inline constexpr TDeleteRoutineInfo kDeleteRoutines[] = {
#define NIM_DELETE_ROUTINE_INFO_(id, project, catalogue, master, other, state) \
    {TDeleteRoutineId::id, {project, catalogue, master, other}, TRoutineState::state},
    NIM_DELETE_ROUTINES(NIM_DELETE_ROUTINE_INFO_)
#undef NIM_DELETE_ROUTINE_INFO_
};
inline constexpr size_t kDeleteRoutineCount = std::size(kDeleteRoutines);

constexpr const TDeleteRoutineInfo& DeleteRoutineInfo(TDeleteRoutineId id) {
    return kDeleteRoutines[static_cast<size_t>(id)];
}
// The routine's name in `folder`; its project-folder name where it has no twin there.
constexpr std::string_view DeleteRoutineName(TDeleteRoutineId id, TDataFolder folder = TDataFolder::Project) {
    const std::string_view twin = DeleteRoutineInfo(id).Name(folder);
    return twin.empty() ? DeleteRoutineInfo(id).Name(TDataFolder::Project) : twin;
}

// How a unit routine walks the rows it deletes, each by its index-'1' key.
enum class TDeleteWalk : uint8_t {
    LastKey,      // the last key under the filter, again and again; the locker's Lock before each delete
    Batch,        // every row under the filter read as one batch, deleted in its order; Lock before
                  // each delete when the batch holds more than kBatchLockAbove rows
    BatchLocked,  // the same with Lock before every delete
};
inline constexpr size_t kBatchLockAbove = 100;

// The routines that read their rows as one batch: on index '1', and on every other index.
struct TBatchDeleteRoutine {
    TDeleteRoutineId Id;
    TDeleteWalk OnUnique;
    TDeleteWalk OnOther;
};
inline constexpr TBatchDeleteRoutine kBatchDeleteRoutines[] = {
    {TDeleteRoutineId::DeleteStrukturRecs, TDeleteWalk::LastKey, TDeleteWalk::Batch},
    {TDeleteRoutineId::DeleteAngebotRecs, TDeleteWalk::Batch, TDeleteWalk::Batch},
    {TDeleteRoutineId::TTbAufmass_DeleteRecs, TDeleteWalk::LastKey, TDeleteWalk::BatchLocked},
};

// The walk of routine `id` on `index` ('1' or another; bit 7 ignored).
constexpr TDeleteWalk DeleteWalkOf(TDeleteRoutineId id, char index) {
    for (const TBatchDeleteRoutine& r : kBatchDeleteRoutines)
        if (r.Id == id) return (index & 0x7F) == '1' ? r.OnUnique : r.OnOther;
    return TDeleteWalk::LastKey;
}
