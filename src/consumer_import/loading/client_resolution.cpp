#include "consumer_import/loading/client_resolution.hpp"

#include "consumer_import/loading/text_encoding.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/query.hpp"

namespace ci::import::loading {

const char* const kSqlCdExClienFil =
    "SELECT CL.CDCLIENTE\n"
    "  FROM CLIENTE CL, CLIENFILIAL CF\n"
    " WHERE (CL.CDCLIENTE = CF.CDCLIENTE)\n"
    "   AND (CF.CDEXCLIENFIL = :P_CDEXCLIENTE)\n"
    "   AND (CF.CDFILIAL = :P_CDFILIAL)\n"
    " ORDER BY CL.CDCLIENTE\n";

// One parameter serves both comparisons, so a single value is tried as external code and as
// registration number.
const char* const kSqlNrInsJurClie =
    "SELECT CL.CDCLIENTE\n"
    "FROM CLIENTE CL, CLIENFILIAL CF\n"
    "WHERE ((CL.CDEXCLIENTE = :P_CDEXCLIENTE) OR (CL.NRINSJURCLIE = :P_CDEXCLIENTE))\n"
    "  AND (CL.CDCLIENTE = CF.CDCLIENTE)\n"
    "  AND (CF.CDFILIAL = :P_CDFILIAL)\n"
    "ORDER BY CL.CDCLIENTE\n";

const char* const kSqlCdExCliente =
    "SELECT CL.CDCLIENTE\n"
    "FROM CLIENTE CL, CLIENFILIAL CF\n"
    "WHERE (CL.CDEXCLIENTE = :P_CDEXCLIENTE)\n"
    "  AND (CL.CDCLIENTE = CF.CDCLIENTE)\n"
    "  AND (CF.CDFILIAL = :P_CDFILIAL)\n"
    "ORDER BY CL.CDCLIENTE\n"
    " \n";

const char* const kSqlClienteSemFilial =
    "SELECT CDCLIENTE, NRINSJURCLIE\n"
    "  FROM CLIENTE\n"
    " WHERE (CDCLIENTE = :P_CDCLIENTE) OR (NRINSJURCLIE = :P_NRINSJURCLIE)\n";

const char* const kSqlTipoConsFili =
    "SELECT CDTIPOCONS\n"
    "  FROM TIPOCONSFILI\n"
    " WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))\n"
    "   AND CDTIPOCONSEX = :P_CDTIPOCONSEX\n";

// The look-ups below only bind parameters and open the queries, so these texts must be in place
// before the first of them.
void setResolutionQueryTexts(const ResolutionQueries& q) {
  q.qryCdExClienFil.SQL = kSqlCdExClienFil;
  q.qryNrInsJurClie.SQL = kSqlNrInsJurClie;
  q.qryCdExCliente.SQL = kSqlCdExCliente;
  q.qryClienteSemFilial.SQL = kSqlClienteSemFilial;
  q.qryTipoConsFili.SQL = kSqlTipoConsFili;
}

namespace {

std::optional<std::string> firstField(Query& q, std::string_view field) {
  q.Open();
  if (q.IsEmpty()) return std::nullopt;
  return q.FieldByName(field).AsString();
}

// Works for the three client queries because they use the same two parameter names. They also sort
// by CDCLIENTE, so when several clients match, the first in that order is taken.
std::optional<std::string> clientOfBranch(Query& q, std::string_view code,
                                          std::string_view branch) {
  q.Close();
  q.ParamByName("P_CDEXCLIENTE") = code;
  q.ParamByName("P_CDFILIAL") = branch;
  return firstField(q, "CDCLIENTE");
}

}  // namespace

std::optional<std::string> QueryLookups::clientByBranchCode(std::string_view code,
                                                            std::string_view branch) {
  return clientOfBranch(q_.qryCdExClienFil, code, branch);
}

std::optional<std::string> QueryLookups::clientByCodeOrRegistration(std::string_view code,
                                                                    std::string_view branch) {
  return clientOfBranch(q_.qryNrInsJurClie, code, branch);
}

std::optional<std::string> QueryLookups::clientByExternalCode(std::string_view code,
                                                              std::string_view branch) {
  return clientOfBranch(q_.qryCdExCliente, code, branch);
}

// Has no branch condition, unlike the look-ups above, so it can tell a client missing from the
// branch from one that is not registered at all.
bool QueryLookups::clientExists(std::string_view code) {
  Query& q = q_.qryClienteSemFilial;
  q.Close();
  q.ParamByName("P_CDCLIENTE") = code;
  q.ParamByName("P_NRINSJURCLIE") = code;
  q.Open();
  return !q.IsEmpty();
}

std::optional<std::string> QueryLookups::consumerType(std::string_view cdFilial,
                                                      std::string_view tcdFilial,
                                                      std::string_view externalType) {
  Query& q = q_.qryTipoConsFili;
  q.Close();
  q.ParamByName("P_CDFILIAL") = cdFilial;
  q.ParamByName("P_TCDFILIAL") = tcdFilial;
  q.ParamByName("P_CDTIPOCONSEX") = externalType;
  return firstField(q, "CDTIPOCONS");
}

ClientResolver::ClientResolver(ClientSettings settings, ResolutionLookups& lookups)
    : s_(std::move(settings)), lookups_(lookups) {
  informed_.cdCliente = s_.informedClient;
}

const ClientResolution& ClientResolver::resolveClient(std::string_view c) {
  if (s_.clientInformed) return informed_;
  // Without the cache the answer sits in scratch_, so the returned reference shows it only until
  // the next call overwrites it.
  if (!s_.cacheAnswers) return scratch_ = lookUpClient(c);
  auto it = clients_.find(c);
  // The look-up finishes before anything is inserted, so one that throws leaves no entry and the
  // code is tried again next time. Unresolved answers are kept like the others.
  if (it == clients_.end()) it = clients_.emplace(std::string(c), lookUpClient(c)).first;
  return it->second;
}

ClientResolution ClientResolver::lookUpClient(std::string_view c) {
  if (hostlib::EmptyString(c)) return {s_.emptyClientText, "N", {}, ClientTrace::Empty};
  if (auto found = lookups_.clientByBranchCode(c, s_.filiProc))
    return {std::move(*found), {}, {}, ClientTrace::BranchCode};
  // A registration number has at most 20 characters; a longer value can only be an external code.
  const bool registration = utf8Length(c) <= 20;
  auto found = registration ? lookups_.clientByCodeOrRegistration(c, s_.filiProc)
                            : lookups_.clientByExternalCode(c, s_.filiProc);
  if (found)
    return {std::move(*found),
            {},
            {},
            registration ? ClientTrace::Registration : ClientTrace::ExternalCode};
  if (auto it = s_.importCodes.find(c); it != s_.importCodes.end())
    return {it->second, {}, {}, ClientTrace::ImportCode};
  const bool exists = lookups_.clientExists(c);
  return {std::string(c), "N", std::string(exists ? kNotInBranch : kNotFound),
          exists ? ClientTrace::NotInBranch : ClientTrace::NotFound};
}

// Short enough for a table column.
std::string_view clientTraceText(ClientTrace trace) {
  switch (trace) {
    case ClientTrace::Informed:
      return "informado";
    case ClientTrace::Empty:
      return "vazio";
    case ClientTrace::BranchCode:
      return "código na filial";
    case ClientTrace::Registration:
      return "inscrição/cód. externo";
    case ClientTrace::ExternalCode:
      return "código externo";
    case ClientTrace::ImportCode:
      return "tabela de importação";
    case ClientTrace::NotFound:
      return "não encontrado";
    case ClientTrace::NotInBranch:
      return "fora da filial";
  }
  return {};
}

const std::string& ClientResolver::resolveConsumerType(std::string_view t) {
  if (!s_.cacheAnswers) return typeScratch_ = lookUpType(t);
  auto it = types_.find(t);
  if (it == types_.end()) it = types_.emplace(std::string(t), lookUpType(t)).first;
  return it->second;
}

std::string ClientResolver::lookUpType(std::string_view t) {
  // Only the emptiness test and the fallback use the fitted text; the query gets t as it was read,
  // so a longer external type can still match.
  std::string fitted = hostlib::Ajusta(t, 2);
  if (hostlib::EmptyString(fitted)) return fitted;
  const bool all = s_.stFiliProc == "T";
  // "T" makes the query's second condition true for every row and so takes in all branches;
  // otherwise that condition fails and only rows of the given branch match.
  auto found = lookups_.consumerType(all ? std::string_view() : std::string_view(s_.stFiliProc),
                                     all ? std::string_view("T") : std::string_view(), t);
  return found ? std::move(*found) : fitted;
}

}  // namespace ci::import::loading
