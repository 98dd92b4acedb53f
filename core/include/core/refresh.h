// Bringing an earlier state of a document back (undo, redo, the rollback of
// a failed command), and installing a whole document that a background job
// prepared. Either way the record's counters move, so every cache and every
// running job sees that the document changed.
#pragma once

#include <memory>
#include <variant>

#include "core/document.h"

namespace core {

// The library writes the document's current state (an update of the opened
// bytes while it is signed, else whole) beside copies of the record's
// fields; the undo entry of the next change. Takes the rendering-library
// lock itself.
EngineResult<DocumentSnapshot> document_current_bytes(CoreDocument& doc);

// Opens a copy of the snapshot's bytes as the new library document and puts
// the snapshot's fields back into the record. On failure the record is
// exactly as it was. May be called while the thread holds the
// rendering-library lock already.
EngineResult<void> document_refresh_after_edit(CoreDocument& doc, const DocumentSnapshot& snapshot);

// The rendering-library lock was held by another thread: nothing changed.
struct PreparedDocumentBusy {
    std::unique_ptr<CoreDocument> prepared;
};
// Installed: the record given back holds the open document's previous state.
struct PreparedDocumentInstalled {
    std::unique_ptr<CoreDocument> previous;
};
using InstallOutcome = std::variant<PreparedDocumentBusy, PreparedDocumentInstalled>;

// Exchanges the prepared document's contents with the open one's. Never
// waits for the rendering-library lock. A prepared record without a library
// document is handed back as Busy, nothing changed.
InstallOutcome install_prepared_document(CoreDocument& doc, std::unique_ptr<CoreDocument> prepared);

}  // namespace core
