// The older binary project settings files. Until their record layouts are read here, a folder that
// holds only them is not converted: the read fails, nothing is saved and the old files stay.

#include "config/c_ProjectData.h"

inline constexpr const char* kOldFormatNotRead = "OBJEKT.DAT: altes Format wird nicht gelesen";

void TProjectData::ReadOldObjekt(TStream&) { throw Exception(kOldFormatNotRead); }

void TProjectData::ReadOldObjektEx(TStream&) { throw Exception(kOldFormatNotRead); }

void TProjectData::BeforeLoad(const std::string&) {}
