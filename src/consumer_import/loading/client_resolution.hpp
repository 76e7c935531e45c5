#pragma once
// Resolves the client and the consumer type of a loaded line to the codes the system uses.
// A client value from the file may be a branch's external code of the client, the client's own
// external code or registration number, or a code of the branch's import translation table;
// a client that cannot be resolved is marked on the row (IDVALIDO "N", IDMOTIVO "NAO_ENC" or
// "CLI_FIL"), never reported. Consumer types may be external type codes of the branch.
//
// The database look-ups sit behind ResolutionLookups, so the loader runs on the host's query
// components (QueryLookups) and tests on a temporary database or a fake.
//
// Call sequence: one ClientResolver per load (its answers are kept for that load only), then
// resolveClient / resolveConsumerType for every row.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ci {
class Query;
}

namespace ci::import::loading {

// Lets the answer tables be searched with a string_view, without building a key per row.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

class ResolutionLookups {
 public:
  virtual ~ResolutionLookups() = default;
  // qryCdExClienFil: the client whose external code in the branch is `code` (smallest code).
  virtual std::optional<std::string> clientByBranchCode(std::string_view code,
                                                        std::string_view branch) = 0;
  // qryNrInsJurClie: a client of the branch whose external code or registration number is `code`.
  virtual std::optional<std::string> clientByCodeOrRegistration(std::string_view code,
                                                                std::string_view branch) = 0;
  // qryCdExCliente: a client of the branch whose external code is `code`.
  virtual std::optional<std::string> clientByExternalCode(std::string_view code,
                                                          std::string_view branch) = 0;
  // qryClienteSemFilial: whether any client has `code` as its code or registration number.
  virtual bool clientExists(std::string_view code) = 0;
  // qryTipoConsFili: the system's type for an external type code, with the branch pair.
  virtual std::optional<std::string> consumerType(std::string_view cdFilial,
                                                  std::string_view tcdFilial,
                                                  std::string_view externalType) = 0;
};

// The texts of the look-ups, one line a line.
extern const char* const kSqlCdExClienFil;
extern const char* const kSqlNrInsJurClie;
extern const char* const kSqlCdExCliente;
extern const char* const kSqlClienteSemFilial;
extern const char* const kSqlTipoConsFili;

// The window's five query components.
struct ResolutionQueries {
  Query& qryCdExClienFil;
  Query& qryNrInsJurClie;
  Query& qryCdExCliente;
  Query& qryClienteSemFilial;
  Query& qryTipoConsFili;
};

// Gives the components their texts (the same for every database); the statements are prepared
// on first use and reused.
void setResolutionQueryTexts(const ResolutionQueries& queries);

// Runs the look-ups on the components: close, set the parameters, open, read the first row.
// The queries are left open after use.
class QueryLookups final : public ResolutionLookups {
 public:
  explicit QueryLookups(const ResolutionQueries& queries) : q_(queries) {}
  std::optional<std::string> clientByBranchCode(std::string_view code,
                                                std::string_view branch) override;
  std::optional<std::string> clientByCodeOrRegistration(std::string_view code,
                                                        std::string_view branch) override;
  std::optional<std::string> clientByExternalCode(std::string_view code,
                                                  std::string_view branch) override;
  bool clientExists(std::string_view code) override;
  std::optional<std::string> consumerType(std::string_view cdFilial, std::string_view tcdFilial,
                                          std::string_view externalType) override;

 private:
  ResolutionQueries q_;
};

inline constexpr std::string_view kNotFound = "NAO_ENC";     // no client has the value
inline constexpr std::string_view kNotInBranch = "CLI_FIL";  // a client has it, not the branch

struct ClientSettings {
  bool clientInformed = false;  // rdbClienteInf: the user gave the client for the whole file
  std::string informedClient;   // CDCLIENTE of the current row of qryCliente
  std::string filiProc;         // the host's processing branch, for the client look-ups
  std::string stFiliProc;       // the window's branch filter, for the consumer-type look-up
  std::string emptyClientText = "VAZIO";  // the catalog text of "VAZIO"
  // The branch's import translation table (cdsCodExternoImp): CDEXCLIENTEIMP to the CDCLIENTE
  // of its first row.
  TextMap<std::string> importCodes;
  // The look-ups are read-only and the load runs alone on the window's thread, so an answer
  // holds for the whole load; repeated values are then not asked again.
  bool cacheAnswers = true;
};

// How a client read from the file was resolved: which look-up answered, or why none did.
enum class ClientTrace : std::uint8_t {
  Informed,      // the user gave the client for the whole file
  Empty,         // the file's client slot is blank
  BranchCode,    // the branch's external code of the client
  Registration,  // the client's external code or registration number, at the branch
  ExternalCode,  // the client's external code (a value too long for a registration number)
  ImportCode,    // the branch's import translation table
  NotFound,      // no client has the value
  NotInBranch,   // a client has it, not associated with the branch
};

// The words the front ends show for a trace.
std::string_view clientTraceText(ClientTrace trace);

struct ClientResolution {
  std::string cdCliente;
  std::string idValido;  // "N" for a client that cannot be used, else empty
  std::string idMotivo;  // kNotFound or kNotInBranch, else empty
  ClientTrace trace = ClientTrace::Informed;
};

class ClientResolver {
 public:
  ClientResolver(ClientSettings settings, ResolutionLookups& lookups);

  // c is the client slot read as text (already without ".", "/" and "-").
  const ClientResolution& resolveClient(std::string_view c);
  // t is the consumer-type slot read as text.
  const std::string& resolveConsumerType(std::string_view t);

 private:
  ClientResolution lookUpClient(std::string_view c);
  std::string lookUpType(std::string_view t);

  ClientSettings s_;
  ResolutionLookups& lookups_;
  ClientResolution informed_, scratch_;
  std::string typeScratch_;
  TextMap<ClientResolution> clients_;
  TextMap<std::string> types_;
};

}  // namespace ci::import::loading
