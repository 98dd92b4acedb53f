#include "velto/secrets/secret_service.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace velto::secrets {
namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "org.velto-pdf.Identifiant",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// No bus, no service answering, or no default collection: the store cannot
// be used at all. Anything else is a refusal of this request.
SecretError classify(GError* error) {
    SecretError result;
    result.text = error && error->message ? error->message : "erreur inconnue du trousseau";
    bool unavailable = !error || error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                       (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT);
    result.kind = unavailable ? SecretError::Kind::Unavailable : SecretError::Kind::Other;
    if (error) g_error_free(error);
    return result;
}

}  // namespace

std::expected<std::optional<std::string>, SecretError> lookup_secret(std::string_view service,
                                                                     std::string_view user) {
    std::string s(service), u(user);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "username",
                                                u.c_str(), nullptr);
    if (error) {
        if (secret) secret_password_free(secret);
        return std::unexpected(classify(error));
    }
    if (!secret) return std::optional<std::string>();
    std::string value(secret);
    secret_password_free(secret);  // wipes the copy libsecret held
    return std::optional<std::string>(std::move(value));
}

std::expected<void, SecretError> store_secret(std::string_view service, std::string_view user,
                                              std::string_view secret) {
    std::string s(service), u(user), text(secret);
    std::string label = u + "." + s;
    GError* error = nullptr;
    gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr,
                                   &error, "service", s.c_str(), "username", u.c_str(), nullptr);
    if (!ok || error) return std::unexpected(classify(error));
    return {};
}

std::expected<void, SecretError> clear_secret(std::string_view service, std::string_view user) {
    std::string s(service), u(user);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "username", u.c_str(),
                               nullptr);
    // FALSE without an error means there was nothing to remove.
    if (error) return std::unexpected(classify(error));
    return {};
}

}  // namespace velto::secrets
