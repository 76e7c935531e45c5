#pragma once
// <soci/soci.h> without its Boost glue: the installed SOCI configuration announces Boost, whose
// headers are not installed and whose conversions this server never binds.
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
