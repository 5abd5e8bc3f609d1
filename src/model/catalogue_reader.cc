#include "model/catalogue_reader.h"

#include <sys/stat.h>

bool ReadCatalogue(ReferenceCatalogue* catalogue) {
  return ReadCatalogueFile("reference.xml", catalogue);
}

// Placeholder until the reader walks the document.
bool ReadCatalogueFile(const char* fileName, ReferenceCatalogue* catalogue) {
  (void)catalogue;
  struct stat status;
  return stat(fileName, &status) == 0;
}
