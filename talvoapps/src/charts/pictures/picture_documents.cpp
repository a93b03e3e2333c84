/*
 * Keeps the one hook of the program and treats a source as a drawing document only when all three
 * functions are filled in.
 */
#include "talvoapps/src/charts/pictures/picture_documents.h"

namespace talvoapps {

base::Hook<PictureDocuments>& PictureDocuments::hook() {
    static base::Hook<PictureDocuments> stored("PictureDocuments");
    return stored;
}

bool PictureDocuments::isDocumentRef(std::string_view source) {
    const PictureDocuments& documents = hook().get();
    return documents.isRef && documents.exports && documents.thumbnail && documents.isRef(source);
}

} // namespace talvoapps
