#pragma once
// <soci/soci.h> without its Boost glue. The installed SOCI configuration announces Boost, but the
// Boost parts are header-only conversions for Boost types that this project never binds, and the
// Boost headers are not installed; switching them off changes no layout of SOCI's own classes.
// Include this instead of <soci/soci.h>.
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
