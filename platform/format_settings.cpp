/*
 * Builds the shared settings on first use; callers change them in place.
 */
#include "platform/format_settings.h"

TFormatSettings GermanFormatSettings() { return TFormatSettings{}; }

TFormatSettings& FormatSettings() {
    static TFormatSettings settings = GermanFormatSettings();
    return settings;
}
