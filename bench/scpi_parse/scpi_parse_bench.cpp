// Parse and dispatch through SCPI_Input with a command table the size of the module's.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "scpi/scpi.h"

namespace {

// Handler for the frequency setting: it takes one mandatory double, and DoNotOptimize keeps the
// parsed value alive so the conversion is not dropped; a missing or unparseable value returns
// SCPI_RES_ERR.
scpi_result_t readDouble(scpi_t* c)
{
    double value = 0;
    if (!SCPI_ParamDouble(c, &value, true)) return SCPI_RES_ERR;
    benchmark::DoNotOptimize(value);
    return SCPI_RES_OK;
}

scpi_result_t readFloat(scpi_t* c)
{
    float value = 0;
    return SCPI_ParamFloat(c, &value, true) ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t readBool(scpi_t* c)
{
    scpi_bool_t value = false;
    return SCPI_ParamBool(c, &value, true) ? SCPI_RES_OK : SCPI_RES_ERR;
}

// Handler for the list data: it takes one mandatory arbitrary block and receives only a pointer
// and a length, copying nothing itself.
scpi_result_t readBlock(scpi_t* c)
{
    const char* data = nullptr;
    size_t len = 0;
    if (!SCPI_ParamArbitraryBlock(c, &data, &len, true)) return SCPI_RES_ERR;
    benchmark::DoNotOptimize(data);
    return SCPI_RES_OK;
}

// Handler for every module pattern and filler: it skips all parameters, so any argument list is
// accepted without being converted.
scpi_result_t other(scpi_t* c)
{
    SCPI_ParamSkipAll(c);
    return SCPI_RES_OK;
}

// The module's patterns, in data base order, with filler settings so the table has its size.
std::vector<scpi_command_t> buildModuleTable()
{
    // Each of these patterns is bound to `other`; only the four settings appended after them parse
    // their values.
    static const char* const kPatterns[] = {
        ":INITiate:CONTinuous[:STATe]",
        ":INITiate:CONTinuous[:STATe]?",
        ":INITiate:GATE[:STATe]",
        ":INITiate:GATE[:STATe]?",
        ":TRIGger:SOURce",
        ":TRIGger:SOURce?",
        ":TRIGger:EDGe",
        ":TRIGger:EDGe?",
        ":TRIGger:ADVance",
        ":TRIGger:ADVance?",
        ":TRIGger:COUNt",
        ":TRIGger:COUNt?",
        ":TRIGger:DELay",
        ":TRIGger:DELay?",
        ":TRIGger:TIMer:TIME",
        ":TRIGger:TIMer:TIME?",
        "[:SOURce]:AM[:STATe]",
        "[:SOURce]:AM[:STATe]?",
        "[:SOURce]:AM:SOURce",
        "[:SOURce]:AM:SOURce?",
        "[:SOURce]:AM:INTernal:FREQuency",
        "[:SOURce]:AM:INTernal:FREQuency?",
        "[:SOURce]:AM:DEPTh",
        "[:SOURce]:AM:DEPTh?",
        "[:SOURce]:FM[:STATe]",
        "[:SOURce]:FM[:STATe]?",
        "[:SOURce]:FM:SOURce",
        "[:SOURce]:FM:SOURce?",
        "[:SOURce]:FM:INTernal:FREQuency",
        "[:SOURce]:FM:INTernal:FREQuency?",
        "[:SOURce]:FM:DEViation",
        "[:SOURce]:FM:DEViation?",
        "[:SOURce]:PM[:STATe]",
        "[:SOURce]:PM[:STATe]?",
        "[:SOURce]:PM:INTernal:FREQuency",
        "[:SOURce]:PM:INTernal:FREQuency?",
        "[:SOURce]:PM:DEViation",
        "[:SOURce]:PM:DEViation?",
        "[:SOURce]:PULSe[:STATe]",
        "[:SOURce]:PULSe[:STATe]?",
        "[:SOURce]:PULSe:SOURce",
        "[:SOURce]:PULSe:SOURce?",
        "[:SOURce]:PULSe:FREQuency",
        "[:SOURce]:PULSe:FREQuency?",
        "[:SOURce]:PULSe:WIDTh",
        "[:SOURce]:PULSe:WIDTh?",
        "[:SOURce]:PATTern[:STATe]",
        "[:SOURce]:PATTern[:STATe]?",
        "[:SOURce]:PATTern:DATA",
        "[:SOURce]:PATTern:DEFine",
        "[:SOURce]:PATTern:DEFine?",
        "[:SOURce]:FRSWeep[:STATe]",
        "[:SOURce]:FRSWeep[:STATe]?",
        "[:SOURce]:FRSWeep:STARt",
        "[:SOURce]:FRSWeep:STARt?",
        "[:SOURce]:FRSWeep:STEPs",
        "[:SOURce]:FRSWeep:STEPs?",
        "[:SOURce]:FRSWeep:STOP",
        "[:SOURce]:FRSWeep:STOP?",
        "[:SOURce]:FRSWeep:TIME",
        "[:SOURce]:FRSWeep:TIME?",
        "[:SOURce]:PRSWeep[:STATe]",
        "[:SOURce]:PRSWeep:STARt",
        "[:SOURce]:PRSWeep:STEPs",
        "[:SOURce]:PRSWeep:STOP",
        "[:SOURce]:PRSWeep:TIME",
        "[:SOURce]:CORRection:FLATness[:STATe]",
        "[:SOURce]:CORRection:FLATness:DATA",
        "[:SOURce]:CORRection:FLATness:MODE",
        ":SYSTem:SETup:STORe",
        ":SYSTem:SETup:RECall",
        ":SYSTem:SETup:CLEar",
        ":SYSTem:POWerup:SETup",
        ":SYSTem:ERRor[:NEXT]?",
        ":SYSTem:TEMPerature?",
        ":SYSTem:INFormation:CALibration?",
        ":SYSTem:INFormation:MODel?",
        ":SYSTem:INFormation:SERial?",
        ":SYSTem:INFormation:HARDware?",
        ":SYSTem:INFormation:FIRMware?",
        ":SYSTem:INFormation:SCPIrevision?",
        ":SYSTem:INFormation:FPGA?",
        ":SYSTem:COMMunicate:LAN:DHCP",
        ":SYSTem:COMMunicate:LAN:IPADdress",
        ":SYSTem:COMMunicate:LAN:MASK",
        ":SYSTem:COMMunicate:LAN:GATeway",
        ":SYSTem:COMMunicate:LAN:HOSTname",
        ":SYSTem:COMMunicate:LAN:DNS",
        ":SYSTem:COMMunicate:LAN:PORT",
        ":SYSTem:UPDate:FPGA",
        ":SYSTem:UPDate:SOFTware",
        ":SYSTem:FILE:SIZE?",
        ":SYSTem:FILE:DELete:ALL",
        ":SYSTem:CLOCk",
        ":SYSTem:CLOCk?",
        "[:INTernal]:LOG[:STATe]",
        "[:INTernal]:OUTPut:RESTore:MODE",
        "[:INTernal]:INFormation:RFRevision?",
        "[:INTernal]:INFormation:DIGital?",
    };
    // Each entry's third field is its index in the table: the IEEE 488.2 common commands take 0 to
    // 10, and every later push uses the size before the push.
    std::vector<scpi_command_t> table = {
        {"*CLS", SCPI_CoreCls, 0},   {"*ESE", SCPI_CoreEse, 1},   {"*ESE?", SCPI_CoreEseQ, 2},
        {"*ESR?", SCPI_CoreEsrQ, 3}, {"*IDN?", SCPI_CoreIdnQ, 4}, {"*OPC", SCPI_CoreOpc, 5},
        {"*OPC?", SCPI_CoreOpcQ, 6}, {"*SRE", SCPI_CoreSre, 7},   {"*SRE?", SCPI_CoreSreQ, 8},
        {"*STB?", SCPI_CoreStbQ, 9}, {"*WAI", SCPI_CoreWai, 10},
    };
    for (const char* pattern : kPatterns) table.push_back({pattern, other, static_cast<int32_t>(table.size())});
    table.push_back({":OUTPut[:STATe]", readBool, static_cast<int32_t>(table.size())});
    table.push_back({"[:SOURce]:FREQuency", readDouble, static_cast<int32_t>(table.size())});
    table.push_back({"[:SOURce]:POWer", readFloat, static_cast<int32_t>(table.size())});
    table.push_back({"[:SOURce]:LIST:DATA", readBlock, static_cast<int32_t>(table.size())});
    // Entries keep only a pointer to their pattern text, so filler texts live in a static deque:
    // push_back on a deque never moves existing elements, whereas a vector could reallocate and
    // leave earlier entries dangling.
    static std::deque<std::string> fillers;  // pattern texts must stay where they are
    for (int i = 0; table.size() < 206; ++i) {
        // Names run KEYAA, KEYBA … KEYZA, KEYAB, so the first 676 fillers get distinct names.
        fillers.push_back(":FILLer:KEY" + std::string(1, static_cast<char>('A' + i % 26)) +
                          std::string(1, static_cast<char>('A' + i / 26)));
        table.push_back({fillers.back().c_str(), other, static_cast<int32_t>(table.size())});
    }
    // The loop stopped at 206 entries, so with this terminator the table holds 207.
    table.push_back(SCPI_CMD_LIST_END);
    return table;
}

const std::vector<scpi_command_t>& moduleTable()
{
    // Built once on first use and kept for the whole run, because each Parser's context holds a
    // pointer into it.
    static const std::vector<scpi_command_t> table = buildModuleTable();
    return table;
}

class Parser {
public:
    // SCPI_Input gathers bytes in this 3 MiB buffer until a message is complete, so a message must
    // fit in it; the 64 KiB block message does.
    Parser() : m_input(3 * 1024 * 1024)
    {
        // The callbacks do nothing: write claims every byte as sent and discards it, so a reply
        // such as the one to *IDN? costs only its formatting.
        m_interface.error = [](scpi_t*, int_fast16_t) { return 0; };
        m_interface.write = [](scpi_t*, const char*, size_t len) { return len; };
        m_interface.control = [](scpi_t*, scpi_ctrl_name_t, scpi_reg_val_t) { return SCPI_RES_OK; };
        m_interface.flush = [](scpi_t*) { return SCPI_RES_OK; };
        m_interface.reset = [](scpi_t*) { return SCPI_RES_OK; };
        // m_input, m_queue and m_interface are declared before m_context and filled above, so the
        // pointers handed to SCPI_Init are valid; the 20 is m_queue's length.
        SCPI_Init(&m_context, moduleTable().data(), &m_interface, scpi_units_def, "Orvak Electronics Ltd.", "ZR6391D",
                  "Analog Signal Generator", "11-2023", m_input.data(), m_input.size(), m_queue, 20);
    }
    void feed(const std::string& message) { SCPI_Input(&m_context, message.data(), static_cast<int>(message.size())); }
    // Counts errors waiting in the context's error queue; nothing here reads them out, so they
    // stay queued.
    int errors() { return SCPI_ErrorCount(&m_context); }

private:
    std::vector<char> m_input;
    scpi_error_t m_queue[20];
    scpi_interface_t m_interface{};
    scpi_t m_context{};
};

void run(benchmark::State& state, const std::string& message)
{
    // The parser is built before the timed loop, so only feeding is measured.
    Parser parser;
    for (auto _ : state) parser.feed(message);
    // Checked once after the loop: a queued error from any iteration marks the whole run as
    // refused.
    if (parser.errors() != 0) state.SkipWithError("the message was refused");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
    state.SetItemsProcessed(state.iterations());
}

void BM_SetFrequency(benchmark::State& state)
{
    // ":SOUR:FREQ" is the short form of "[:SOURce]:FREQuency", so this reaches readDouble.
    run(state, ":SOUR:FREQ 1.5e9\n");
}
void BM_IdentityQuery(benchmark::State& state)
{
    run(state, "*IDN?\n");
}
void BM_CompoundOfThree(benchmark::State& state)
{
    // "POW" follows a ';' without a leading colon, so it resolves under the previous command's
    // :SOUR path; ":OUTP ON" starts again from the root and reaches readBool.
    run(state, ":SOUR:FREQ 1.5e9;POW -10.5;:OUTP ON\n");
}
void BM_Block64KiB(benchmark::State& state)
{
    // "#5" says five length digits follow and "65536" is the length; the payload is 65536 newlines
    // that must count as block data, not as message ends, and the last "\n" ends the message.
    run(state, ":SOUR:LIST:DATA #565536" + std::string(65536, '\n') + "\n");
}

BENCHMARK(BM_SetFrequency);
BENCHMARK(BM_IdentityQuery);
BENCHMARK(BM_CompoundOfThree);
BENCHMARK(BM_Block64KiB);

}  // namespace
