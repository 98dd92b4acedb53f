// The application creator: the one-shot action the window shell calls on the
// window's thread, once the window and its GPU device exist and before the
// first frame. It never fails: every problem is logged or recorded, and the
// application always starts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/desktop_app.h"
#include "app/main.h"
#include "velto/gui/shell.h"

namespace app {

inline constexpr const char* kTermsSkipVariable = "ZEZIVIDI_CONTRAT_ACCEPTATION";
// The terms-acceptance record: a read-only file of the user's configuration
// folder, with the values "Version" and "DateAcceptation".
inline constexpr std::string_view kTermsFileName = "contrat.ini";

std::unique_ptr<velto::gui::AppLifecycle> create_application(LaunchContext launch,
                                                             velto::gui::CreationContext& creation);

// -1, 0 or 1: dotted numbers compared in turn (the shorter list padded with
// zeros); with equal numbers a suffix after "-" makes a version lower, and
// two suffixes compare as bytes.
int compare_dotted_versions(std::string_view a, std::string_view b);

// One value of the terms-acceptance record; none when it is missing.
std::optional<std::string> read_terms_acceptance(std::string_view value_name);

// The record read from the system, before it meets the stored one.
struct TermsSystemValues {
    std::optional<std::string> version;
    std::optional<std::string> date;
};

struct TermsDecision {
    std::optional<TermsRecord> record;
    bool changed = false;  // differs from the stored record: save it
    bool agreement_needed = true;
};

// Merges the system's record with the stored one and decides whether the
// agreement is needed (no record, or a version below "1.0").
TermsDecision decide_terms(const TermsSystemValues& system, const std::optional<TermsRecord>& stored);

// True when the terms step is skipped: ZEZIVIDI_CONTRAT_ACCEPTATION trimmed
// is "0", or ZEZIVIDI_STARTUP_PROBE is present.
bool terms_step_skipped(const std::optional<std::string>& acceptance_variable, bool probe_present);

}  // namespace app
