/* The MLT module's registration: the services it offers and where their
 * descriptions are.  MLT calls mlt_register when it loads the module from
 * its module folder (MLT_REPOSITORY); each service's YAML description lies
 * in autocolor/ under MLT's data folder (MLT_DATA), which `melt -query` and
 * the editors read. */
#include <framework/mlt.h>
#include <limits.h>
#include <stdio.h>

extern mlt_filter filter_autocolor_init(mlt_profile profile, mlt_service_type type, const char* id,
                                        char* arg);

static mlt_properties metadata(mlt_service_type type, const char* id, void* data) {
  (void)type;
  (void)id;
  char file[PATH_MAX];
  snprintf(file, PATH_MAX, "%s/autocolor/%s", mlt_environment("MLT_DATA"), (const char*)data);
  return mlt_properties_parse_yaml(file);
}

MLT_REPOSITORY {
  MLT_REGISTER(mlt_service_filter_type, "autocolor", filter_autocolor_init);
  MLT_REGISTER_METADATA(mlt_service_filter_type, "autocolor", metadata, "filter_autocolor.yml");
}
