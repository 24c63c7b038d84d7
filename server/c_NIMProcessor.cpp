/*
 * Converts the variant arguments to strings and lets a temporary TNIMAdapter build the answer; its
 * "XML error" text counts as an answer too.
 */
#include "server/c_NIMProcessor.h"

#include "server/c_NIMAdapter.h"

int32_t TNIMProcessor::ProcessInformation(OleVariant& AResponse, const OleVariant& APath,
                                          const OleVariant& ANimbraVersion) {
    TNIMAdapter adapter(this);
    std::string answer = adapter.DLLInformation(VarToStr(APath), VarToStr(ANimbraVersion));
    // Tested before the move, after which the string's content is unspecified.
    const bool answered = !answer.empty();
    AResponse = OleVariant(std::move(answer));
    return answered ? 1 : 0;
}
