// Reads the package's reference catalogue, reference.xml.
#ifndef FCHBA_MODEL_CATALOGUE_READER_H_
#define FCHBA_MODEL_CATALOGUE_READER_H_

#include "model/records.h"

// Appends what "reference.xml" in the working directory holds to
// `catalogue`. False when the file is missing or not well-formed.
bool ReadCatalogue(ReferenceCatalogue* catalogue);

// The same for another file name.
bool ReadCatalogueFile(const char* fileName, ReferenceCatalogue* catalogue);

#endif  // FCHBA_MODEL_CATALOGUE_READER_H_
