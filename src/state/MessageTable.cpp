/*
 * Holds the program's fixed texts in English and Chinese and returns them by index: numbered
 * messages, a smaller table of added messages, and printf-style formats for UI counts, PSE levels
 * and serial port problems. Every lookup checks its index and gives an empty result when it is out
 * of range. Any language value other than kChinese selects English. The tables are constexpr
 * arrays of string literals, so the returned string_views and format pointers stay valid for the
 * whole run. The SettingsBlock overloads take the language from the current settings and return
 * owned copies.
 */
#include "state/MessageTable.h"

#include "core/Text.h"
#include "state/SettingsBlock.h"

#include <array>

namespace flc::state {

namespace {

// One text in both languages; both views refer to string literals, so lookups can return them
// without copying.
struct Message {
    // Text returned for any language other than kChinese.
    std::string_view english;
    // Text returned only when the language equals kChinese.
    std::string_view chinese;
};

// Texts are shown verbatim: trailing spaces matter where a value or further text follows.
constexpr std::array<Message, kMessageCount> kMessages{{
    // 0
    {"From GUI", "来自 GUI"},
    {"From PLC Port", "来自 PLC 端口"},
    {"Fast Modulation", "快速调制"},
    {"CW / Slow Modulation", "连续 / 慢速调制"},
    {"Open Loop", "开环"},
    {"Closed Loop", "闭环"},
    {"Average Output Power", "平均输出功率"},
    {"Output Amplitude", "输出幅度"},
    {"NO COMMS", "无通讯"},
    {"EMITTING", "激光输出"},
    // 10
    {"IDLE", "空闲"},
    {"SAFETY DELAY", "安全延时"},
    {"KEY OFF", "钥匙关闭"},
    {"CYCLE KEY", "重置钥匙开关"},
    {"ALARM", "警报"},
    {"None Present", "无警报"},
    {"PSU Failure", "电源故障"},
    {"ESM Snap Switch", "ESM 温度开关"},
    {"OSM Snap Switch", "OSM 温度开关"},
    {"Output Power Fail", "输出功率故障"},
    // 20
    {"ESM Temperature Over Limit", "ESM 温度超限"},
    {"PSU Temperature Over Limit", "电源温度超限"},
    {"Ambient Temperature Below Limit", "环境温度低于下限"},
    {"Optical Module Temperature Over Limit", "光学模块温度超限"},
    {"Back Reflection Sensor Temperature Over Limit", "背反射传感器温度超限"},
    {"BDO Temperature Over Limit", "BDO 温度超限"},
    {"Coolant temperature below limit", "冷却液温度低于下限"},
    {"Alarm occurs at ", "警报触发温度为 "},
    {"ESM Temperature is ", "ESM 温度为 "},
    {"PSU Temperature is ", "电源温度为 "},
    // 30
    {"Ambient temperature is ", "环境温度为 "},
    {"Optical Module Temperature is ", "光学模块温度为 "},
    {"Back Reflection Sensor Temperature is ", "背反射传感器温度为 "},
    {"BDO Temperature is ", "BDO 温度为 "},
    {"Calibration Required", "需要校准"},
    {"Water temperature close to dew point. Temperature is ", "水温接近露点。温度为 "},
    {"BDO Short Circuit", "BDO 短路"},
    {"BDO Open Circuit", "BDO 开路"},
    {"Temperature Sensor Fault", "温度传感器故障"},
    {"Internal Error", "内部错误"},
    // 40
    {"Memory Checksum Error", "存储器校验和错误"},
    {"Ground Fault", "接地故障"},
    {"Water Failure", "水路故障"},
    {"Fan Failure", "风扇故障"},
    {"Calibration has failed", "校准失败"},
    {"INTERNAL TEMPERATURE ALARM: Part of the system has exceeded its temperature limit.",
     "内部温度警报：系统的部分部件已超过其温度极限。"},
    {"Check that the chiller is turned on and that the water flow rate is adequate.",
     "请检查冷水机是否已开启，以及水流量是否充足。"},
    {"Check that all fans are turning, the laser is in a sufficiently cool and ventilated "
     "environment, and that fan airflow is not blocked.",
     "请检查所有风扇是否都在转动、激光器是否处于足够凉爽且通风良好的环境中，"
     "以及风扇气流是否受阻。"},
    {"When the laser has cooled, attempt to clear the alarm.", "待激光器冷却后，尝试清除警报。"},
    {"AMBIENT TEMPERATURE ALARM: The ambient temperature is below the point where the laser can "
     "operate. Wait for it to warm up, or move it to a warmer area. Then attempt to clear the "
     "alarm.",
     "环境温度警报：环境温度低于激光器可以工作的温度。请等待温度回升，"
     "或将激光器移至较温暖的区域，然后尝试清除警报。"},
    // 50
    {"BDO SHORT CIRCUIT: Turn on the Pilot Laser. If the orange light on the laser front panel "
     "indicates the laser should be on, but the red laser is not visible, stop using the laser and "
     "contact your product supplier immediately.",
     "BDO 短路：打开指示激光。如果激光器前面板上的橙色指示灯表明激光应处于开启状态，"
     "但看不到红色激光，请立即停止使用激光器并联系您的产品供应商。"},
    {"If the red laser is visible, cycle power to the laser and attempt to clear the alarm. If the "
     "alarm does not clear, contact your product supplier. ",
     "如果可以看到红色激光，请将激光器断电后重新上电，并尝试清除警报。如果警报无法清除，"
     "请联系您的产品供应商。 "},
    {"BDO OPEN/BDO SNAP SWITCH: Turn on the Pilot Laser. If the orange light on the laser front "
     "panel indicates the laser should be on, but the red laser is not visible, stop using the "
     "laser and contact your product supplier immediately. If the laser is visible, wait 45 "
     "minutes for the system to cool down.",
     "BDO 开路/BDO 温度开关：打开指示激光。"
     "如果激光器前面板上的橙色指示灯表明激光应处于开启状态，但看不到红色激光，"
     "请立即停止使用激光器并联系您的产品供应商。如果可以看到激光，请等待 45 分钟让系统冷却。"},
    {"Attempt to clear the alarm. If the alarm clears successfully, it is likely the BDO has "
     "overheated. Check the optical face for dirt and clean if necessary. Check that all attached "
     "equipment is properly cooled, and that high levels of back reflection are not occurring.",
     "尝试清除警报。如果警报成功清除，则很可能是 BDO 过热。请检查光学端面是否有污物，"
     "必要时进行清洁。请检查所有连接的设备是否得到充分冷却，并确认没有出现高强度的背反射。"},
    {"If the alarm does not clear, contact your product supplier.",
     "如果警报无法清除，请联系您的产品供应商。"},
    {"BDO OVER TEMPERATURE: Allow 45 minutes for the BDO to cool down, then attempt to clear the "
     "alarm. Check the optical face for dirt and clean if necessary. Check that all attached "
     "equipment is properly cooled, and that high levels of back reflection are not occurring.",
     "BDO 温度过高：请等待 45 分钟让 BDO 冷却，然后尝试清除警报。请检查光学端面是否有污物，"
     "必要时进行清洁。请检查所有连接的设备是否得到充分冷却，并确认没有出现高强度的背反射。"},
    {"If the alarm does not clear, or if it persistently recurs, contact your product supplier.",
     "如果警报无法清除，或反复出现，请联系您的产品供应商。"},
    {"POWER SUPPLY VOLTAGE LOW: Contact your product supplier.",
     "电源电压过低：请联系您的产品供应商。"},
    {"SNAP SWITCH: Part of the system has exceeded its temperature limit.",
     "温度开关：系统的部分部件已超过其温度极限。"},
    {"OUTPUT POWER FAIL: Cycle power to the laser. This may clear the alarm.",
     "输出功率故障：请将激光器断电后重新上电，这可能会清除警报。"},
    // 60
    {"If the alarm persists, turn on the Pilot Laser. If the orange light on the laser front panel "
     "indicates the laser should be on, but the red laser is not visible, stop using the laser and "
     "contact your product supplier immediately.",
     "如果警报仍然存在，请打开指示激光。如果激光器前面板上的橙色指示灯表明激光应处于开启状态，"
     "但看不到红色激光，请立即停止使用激光器并联系您的产品供应商。"},
    {"Otherwise, supply a continuous modulation signal to either the BNC connector or pin 1 of the "
     "PLC port (not both!) and click “Clear” in the Supervisor window. If the alarm is not cleared "
     "at this point, contact your product supplier.",
     "否则，请向 BNC 接口或 PLC 端口的引脚 1（不可同时）提供连续调制信号，"
     "并在主管窗口中点击“清除”。如果此时警报仍未清除，请联系您的产品供应商。"},
    {"INTERNAL ERROR: Cycle power to the laser. This may clear the alarm.",
     "内部错误：请将激光器断电后重新上电，这可能会清除警报。"},
    {"If the alarm persists, attempt to clear it. If it does not clear, or if it returns, contact "
     "your product supplier.",
     "如果警报仍然存在，请尝试清除。如果无法清除或再次出现，请联系您的产品供应商。"},
    {"MEMORY ERROR: Contact your product supplier who will provide you with instructions to carry "
     "out a memory fix.",
     "存储器错误：请联系您的产品供应商，供应商将为您提供修复存储器的操作说明。"},
    {"GROUND FAULT: Contact your product supplier.", "接地故障：请联系您的产品供应商。"},
    {"HUMIDITY ALARM: The inlet water temperature is very close to the point where condensation "
     "will form, and the flow has been shut down to prevent damage. Raise the water temperature to "
     "continue operation, then attempt to clear the alarm.",
     "湿度警报：进水温度已非常接近结露点，为防止损坏，水流已被关闭。请提高水温以继续运行，"
     "然后尝试清除警报。"},
    {"INTERNAL TEMPERATURE WARNING: The system is approaching its temperature limit.",
     "内部温度预警：系统温度正在接近其极限。"},
    {"LOW AMBIENT TEMPERATURE: The ambient temperature is close to the lower limit for laser "
     "operation.",
     "环境温度过低：环境温度已接近激光器工作的下限。"},
    {"WATER FLOW FAILURE: Check that the chiller is turned on and that the water flow rate is "
     "adequate.",
     "水流故障：请检查冷水机是否已开启，以及水流量是否充足。"},
    // 70
    {"FAN FAILURE: Visually check that all eight of the system’s fans are turning. If a stuck fan "
     "is identified, contact your product supplier to organise replacement.",
     "风扇故障：请目视检查系统的全部八个风扇是否都在转动。如果发现风扇卡住，"
     "请联系您的产品供应商安排更换。"},
    {"CALIBRATION FAILURE: The last calibration did not complete successfully. Attempt to "
     "calibrate the laser again. If calibrations persistently do not complete successfully, "
     "contact your product supplier.",
     "校准失败：上一次校准未能成功完成。请再次尝试校准激光器。如果校准始终无法成功完成，"
     "请联系您的产品供应商。"},
    {"TEMPERATURE SENSOR ERROR: One of the system’s temperature sensors is not operating "
     "correctly. Contact your product supplier to organise repair.",
     "温度传感器错误：系统的某个温度传感器工作不正常。请联系您的产品供应商安排维修。"},
    {"CALIBRATION REQUIRED: A calibration is required to restore the laser to full output. Please "
     "carry out the calibration procedure as described in the product manual.",
     "需要校准：需要进行校准才能使激光器恢复满功率输出。请按照产品手册中的说明执行校准程序。"},
    {"BDO TEMPERATURE APPROACHING LIMIT: Check the optical face for dirt and clean if necessary. "
     "Check that all attached equipment is properly cooled, and that high levels of back "
     "reflection are not occurring.",
     "BDO 温度接近极限：请检查光学端面是否有污物，必要时进行清洁。"
     "请检查所有连接的设备是否得到充分冷却，并确认没有出现高强度的背反射。"},
    {"HUMIDITY WARNING: The inlet water temperature is approaching the point where condensation "
     "will form. Raise the water temperature.",
     "湿度预警：进水温度正在接近结露点。请提高水温。"},
    {"Alarms could not be cleared. Alarm condition persists.", "无法清除警报。警报条件仍然存在。"},
    {"Insufficient access level to clear all alarms!", "访问级别不足，无法清除所有警报！"},
    {"Unknown response from laser!", "激光器返回未知响应！"},
    {"Alarm cleared", "警报已清除"},
    // 80
    {"Insufficient access level", "访问级别不足"},
    {"PLC port is being used", "PLC 端口正在使用中"},
    {"Key switch off", "钥匙开关已关闭"},
    {"Interlock open", "联锁已断开"},
    {"Modulation or modulation enable signal not present", "无调制信号或调制使能信号"},
    {"Output Fibre Failed", "输出光纤故障"},
    {"Signal Fibre Failed", "信号光纤故障"},
    {"No alarm to clear!", "没有需要清除的警报！"},
    {"No signal from either fibre", "两根光纤均无信号"},
    {"Modulation signal not CW", "调制信号不是连续波"},
    // 90
    {"Spools at different states for too long", "光纤卷处于不同状态的时间过长"},
    {"XPR Mode Disabled", "XPR 模式已禁用"},
    {"XPR Mode Enabled", "XPR 模式已启用"},
    {"XPR Functionality Not Enabled", "XPR 功能未启用"},
    {"Action request not recognised", "无法识别的操作请求"},
    {"PSE level requested too big!", "请求的 PSE 电平过大！"},
    {"PSE mode not enabled", "PSE 模式未启用"},
    {"Passcode Accepted", "密码已接受"},
    {"Bad Passcode", "密码错误"},
    {"Command Disabled - Wait", "命令已禁用 - 请等待"},
    // 100
    {"Operator", "操作员"},
    {"Supervisor", "主管"},
    {"Service Engineer", "维修工程师"},
    {"Manufacturer", "制造商"},
    {"Unknown Level", "未知级别"},
    {"Water", "水冷"},
    {"Air", "风冷"},
    {"Gain and Offset", "增益和偏移"},
    {"Photodiode", "光电二极管"},
    {"Disable", "禁用"},
    // 110
    {"Enable", "启用"},
    {"Data Read OK", "数据读取成功"},
    {"Parameter out of range", "参数超出范围"},
    {"Feature not enabled", "功能未启用"},
    {"Parameter could not be read", "无法读取参数"},
    {"Unknown Interface", "未知接口"},
    {"ENABLED", "已启用"},
    {"DISABLED", "已禁用"},
    {"Setting Modified OK", "设置修改成功"},
    {"Requested value too large", "请求值过大"},
    // 120
    {"Requested value too small", "请求值过小"},
    {"Parameter could not be written", "无法写入参数"},
    {"Use serial port to set this", "请使用串口进行此设置"},
    {"Alarms:", "警报："},
    {"Warnings:", "预警："},
    {"Unit not in emit mode", "设备未处于输出模式"},
    {"Failed - Modulation Signal Removed", "失败 - 调制信号已移除"},
    {"Failed - Time Out", "失败 - 超时"},
    {"Failed - Internal Comms", "失败 - 内部通讯"},
    {"Failed - High Adjustment Stop", "失败 - 达到调节上限"},
    // 130
    {"Failed - Low Adjustment Stop", "失败 - 达到调节下限"},
    {"Output Failure", "输出故障"},
    {"Command not supported", "不支持该命令"},
    {"Unit draining", "设备正在排水"},
    {"Unit is air cooled!", "设备为风冷！"},
    {"Alarm disabled", "警报已禁用"},
    {"Memory Read OK", "存储器读取成功"},
    {"Memory NOT Read", "未读取存储器"},
    {"Rate Set OK (Cycle Power Now)", "速率设置成功（请立即重新上电）"},
    {"Baud Rate Not Valid", "波特率无效"},
    // 140
    {"Write Error", "写入错误"},
    {"Value written", "数值已写入"},
    {"Port Status: In Use", "端口状态：使用中"},
    {"Port Status: Not in Use", "端口状态：未使用"},
    // 144 to 147: reserved
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"No COM ports available!", "没有可用的 COM 端口！"},
    {"COM port selected is not currently available.", "所选 COM 端口当前不可用。"},
    // 150
    {"Checksum Error", "校验和错误"},
    {"No Start Byte", "无起始字节"},
    {"No Stop Byte", "无停止字节"},
    {"Incorrect Data Bytes", "数据字节错误"},
    {"Overrun Error", "溢出错误"},
    {"Parity Error", "奇偶校验错误"},
    {"Framing Error", "帧错误"},
    {"Buffer Overflow", "缓冲区溢出"},
    {"Unspecified Framing Error", "未指明的帧错误"},
    {"Command Timeout", "命令超时"},
    // 160
    {"Idle", "空闲"},
    {"Command Sent", "命令已发送"},
    {"Response Received", "已收到响应"},
    {"Receive Error", "接收错误"},
    {"Cannot open ini file. Check your settings for this session! An ini file will be created when "
     "this application is closed and will contain all your settings. This message should not "
     "reappear.",
     "无法打开 ini 文件。请检查本次会话的设置！关闭本程序时将创建一个 ini 文件，"
     "其中包含您的所有设置。此消息不应再次出现。"},
    {"INI file corrupt. Defaults set.", "INI 文件已损坏。已恢复默认设置。"},
    {"Cannot write INI file. Settings will not be saved.", "无法写入 INI 文件。设置将不会被保存。"},
    {"Power greater than allowed maximum!", "功率大于允许的最大值！"},
    {"Power less than allowed minimum!", "功率小于允许的最小值！"},
    {"Unknown error setting power", "设置功率时发生未知错误"},
    // 170
    {"The pilot laser is not operable in this control state!", "在此控制状态下无法操作指示激光！"},
    {"Set (W)", "设置 (W)"},
    {"Set (%)", "设置 (%)"},
    {"Fibre alarms must be cleared using the function in the Supervisor window!",
     "光纤警报必须使用主管窗口中的功能清除！"},
    {"Most problems with serial communication are caused by incorrect switch-on procedure. By "
     "default, the laser is set to automatically detect the baud rate. If the laser is switched on "
     "when the GUI is partway through transmitting a command, the baud rate detection may not work "
     "and communications will fail.",
     "串口通讯的大多数问题是由不正确的开机步骤造成的。默认情况下，激光器设置为自动检测波特率。"
     "如果在 GUI 发送命令的过程中打开激光器，波特率检测可能失效，通讯将会失败。"},
    {"In order to ensure communications start correctly, ensure that either the laser is turned on "
     "either before the GUI is started or before the serial port is opened using the “open” "
     "button.",
     "为确保通讯正确建立，请在启动 GUI 之前，或在使用“打开”按钮打开串口之前，先开启激光器。"},
    {"Alternatively, the baud rate can be fixed to a set value. Log in as Supervisor, go to the "
     "supervisor window, and select “Set UART Baud Rate” under the Maintenance tab. Select the "
     "required speed and press Go.",
     "或者，也可以将波特率固定为某一设定值。以主管身份登录，进入主管窗口，"
     "在“维护”选项卡下选择“设置 UART 波特率”。选择所需速率并按“执行”。"},
    {"If known, enter the IP address of the laser in the boxes.",
     "如果已知激光器的 IP 地址，请在方框中输入。"},
    {"The 'Find' command can be used to locate all compatible lasers on the network.",
     "可使用“查找”命令定位网络上所有兼容的激光器。"},
    {"Further information about the Ethernet functionality, including networking setup and the "
     "“rescue” functionality, is located in the GUI user manual. ",
     "有关以太网功能的更多信息（包括网络设置和“救援”功能），请参阅 GUI 用户手册。 "},
}};

// A short initialiser list would leave the last entries silently empty.
static_assert(!kMessages[kMessageCount - 1].english.empty());

// Indexed by the addedMsg constants, separately from kMessages, so index 0 here is a different
// text from kMessages[0]. The array size is addedMsg::kCount, so adding a constant also needs a
// text here.
constexpr std::array<Message, addedMsg::kCount> kAddedMessages{{
    {"Power not set: the entry is not a number!", "未设置功率：输入的不是数字！"},
    {"Power not set: the entry is negative!", "未设置功率：输入为负数！"},
    {"Power not set: the laser's rated power is not known yet!",
     "未设置功率：尚不知道激光器的额定功率！"},
    {"No laser IP set: use Find", "未设置 IP：请用“查找”"},
    {"Setting not sent: the value is not a number!", "未发送设置：数值不是数字！"},
    {"Not sent: the entry is not a number!", "未发送：输入的不是数字！"},
    {"Not sent: the value is out of range!", "未发送：数值超出范围！"},
}};
// The same guard as for kMessages: if addedMsg::kCount grows without a matching entry, the last
// element is value-initialised and this assertion stops the build.
static_assert(!kAddedMessages[addedMsg::kCount - 1].english.empty());

// Plain C strings because the texts are passed to core::format as format strings.
struct Format {
    // English format string.
    const char* english;
    // Chinese format string.
    const char* chinese;
};

// Indexed by the kind passed to formatUiMessage, 0 to 5. Each format takes exactly one %i, so each
// text must keep one integer conversion. Example: kind 1 with value 3 in English gives "Alarms
// (3):".
constexpr std::array<Format, 6> kUiFormats{{
    {"Warnings (%i):", "预警 (%i):"},
    {"Alarms (%i):", "警报 (%i):"},
    {"Completed - Setting is %i", "已完成 － 设置为 %i"},
    {"Value is %i", "值为 %i"},
    {"No OK = %i", "编号 OK = %i"},
    {"No Failed = %i", "编号失效 = %i"},
}};

// The formats take one double through %2.1f, which gives one decimal place and at least two
// characters of width: a value of 7.46 in English kind 0 gives "PSE level read as 7.5".
constexpr std::array<Format, 2> kPseFormats{{
    {"PSE level read as %2.1f", "PSE 读数为 %2.1f"},
    {"PSE manually set to %2.1f", "PSE 手动设置为 %2.1f"},
}};

// Shared by both format tables; N is taken from the array, so the bounds check follows the table
// size.
template <std::size_t N>
const char* pickFormat(const std::array<Format, N>& formats, int kind, int language) {
    // kind is checked for negative values before the cast, so a negative kind cannot wrap to a
    // large index.
    if (kind < 0 || static_cast<std::size_t>(kind) >= N) {
        // A null pointer tells the callers to return an empty string instead of formatting.
        return nullptr;
    }
    const Format& f = formats[static_cast<std::size_t>(kind)];
    // Any language other than kChinese selects English.
    return language == kChinese ? f.chinese : f.english;
}

} // namespace

// Returns a view into kMessages. Indexes 144 to 147 hold empty texts, so for those the result is
// empty, the same as for an index outside 0 to kMessageCount - 1.
std::string_view lookupMessage(int index, int language) {
    // Indexes below 0 or at or above kMessageCount give an empty view, so callers can pass
    // unchecked values.
    if (index < 0 || index >= kMessageCount) {
        return {};
    }
    const Message& m = kMessages[static_cast<std::size_t>(index)];
    return language == kChinese ? m.chinese : m.english;
}

// Same scheme as lookupMessage, but over kAddedMessages and bounded by addedMsg::kCount.
std::string_view lookupAddedMessage(int index, int language) {
    if (index < 0 || index >= addedMsg::kCount) {
        return {};
    }
    const Message& m = kAddedMessages[static_cast<std::size_t>(index)];
    return language == kChinese ? m.chinese : m.english;
}

// An unknown kind gives an empty string. Otherwise the value is cast to int so that the variadic
// argument matches the %i in every format.
std::string formatUiMessage(int kind, std::int32_t value, int language) {
    const char* fmt = pickFormat(kUiFormats, kind, language);
    return fmt == nullptr ? std::string() : core::format(fmt, static_cast<int>(value));
}

// The double is passed through unchanged to match the %f conversion. A kind other than 0 or 1
// gives an empty string.
std::string formatPseMessage(int kind, double value, int language) {
    const char* fmt = pickFormat(kPseFormats, kind, language);
    return fmt == nullptr ? std::string() : core::format(fmt, value);
}

// The language is whatever integer the settings hold under CurrentLanguage, so only kChinese
// selects Chinese. The view is copied into a string the caller owns.
std::string lookupMessage(int index, const state::SettingsBlock& settings) {
    return std::string(lookupMessage(index, settings.i32(state::SettingsBlock::CurrentLanguage)));
}

// Same as the SettingsBlock overload of lookupMessage, over the added messages.
std::string lookupAddedMessage(int index, const state::SettingsBlock& settings) {
    return std::string(
        lookupAddedMessage(index, settings.i32(state::SettingsBlock::CurrentLanguage)));
}

} // namespace flc::state

// Why a serial port is not open.
namespace flc::state {

namespace {
// Plain C strings, passed to core::format as format strings.
struct PortProblemText {
    // English format string.
    const char* english;
    // Chinese format string.
    const char* chinese;
};

// Indexed by the kind passed to formatPortProblem. Kind 6 has no %i; under printf rules the
// surplus port argument is then evaluated and ignored.
constexpr std::array<PortProblemText, 8> kPortProblems{{
    {"COM %i: no such device.", "COM %i：没有此设备。"},
    {"COM %i is in use by another program.", "COM %i 正被另一个程序占用。"},
    {"COM %i: permission denied. Join the dialout group (usermod -aG dialout), log in again.",
     "COM %i：权限被拒绝。请加入 dialout 组（usermod -aG dialout）后重新登录。"},
    {"COM %i refused the line settings.", "COM %i 拒绝了线路设置。"},
    {"COM %i did not open in time.", "COM %i 未能及时打开。"},
    {"COM %i is not present. Nothing opened.", "COM %i 不存在。未打开任何端口。"},
    {"No COM port chosen: pick one in the list.", "未选择 COM 端口：请在列表中选择一个。"},
    {"COM %i could not be opened.", "无法打开 COM %i。"},
}};
} // namespace

// Example: kind 0 with port 3 in English gives "COM 3: no such device.". A kind outside 0 to 7
// gives an empty string.
std::string formatPortProblem(int kind, std::int32_t port, int language) {
    // The negative check comes before the cast, so no negative kind can reach the array as a large
    // index.
    if (kind < 0 || static_cast<std::size_t>(kind) >= kPortProblems.size()) {
        return {};
    }
    const PortProblemText& t = kPortProblems[static_cast<std::size_t>(kind)];
    // The port is cast to int to match the %i conversion; the language check mirrors the other
    // lookups, with English for any value other than kChinese.
    return core::format(language == kChinese ? t.chinese : t.english, static_cast<int>(port));
}

} // namespace flc::state
