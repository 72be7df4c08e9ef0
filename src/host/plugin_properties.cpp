// The property list as bytes in the module file.  On ELF systems it sits in a
// section of its own that a host finds by parsing the file; nothing here runs.
#include "host/plugin_properties.h"

#if defined(__ELF__)
__attribute__((section(KX_PROPERTY_SECTION), used)) const KxPropertyList kEmbeddedPropertyList =
    autocolor::kPluginProperties;
#endif
