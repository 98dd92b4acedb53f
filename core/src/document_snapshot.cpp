#include "core/document_snapshot.h"

namespace core {

DocumentSaveSnapshot snapshot_document_record(const CoreDocument& doc) {
    DocumentSaveSnapshot s;
    s.live = doc.live;
    s.library = doc.library;
    s.password = doc.password;
    if (doc.modified) {
        s.protection_setting = 2;
        s.protection_password = ProtectionPassword{true, doc.password};
    } else if (doc.protection.setting == 2) {
        s.protection_setting = 2;
        s.protection_password = ProtectionPassword{false, std::nullopt};
    } else {
        s.protection_setting = doc.protection.setting;
        s.protection_password = ProtectionPassword{true, doc.password};
    }
    s.protection_first = doc.protection.first;
    s.protection_second = doc.protection.second;
    s.layer_states = doc.layer_states;
    s.replaced_images = doc.replaced_images;
    s.signature_state = doc.signature_state;
    return s;
}

}  // namespace core
