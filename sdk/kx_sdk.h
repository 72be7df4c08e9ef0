/* The whole host interface in one include. */
#ifndef KX_SDK_H
#define KX_SDK_H

#include "kx_codes.h"
#include "kx_properties.h"
#include "kx_records.h"
#include "kx_strings.h"
#include "kx_suites.h"

#endif /* KX_SDK_H */
