<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Parameters</name>
    <message>
        <source>实时温度</source>
        <translation>live temperature</translation>
    </message>
    <message>
        <source>实时湿度</source>
        <translation>live humidity</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>station address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>baud rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>parity</translation>
    </message>
    <message>
        <source>温度更新时间</source>
        <translation>update time</translation>
    </message>
    <message>
        <source>自动发送时间间隔</source>
        <translation>auto-send interval</translation>
    </message>
    <message>
        <source>温度偏移值</source>
        <translation>temperature offset</translation>
    </message>
    <message>
        <source>湿度偏移值</source>
        <translation>humidity offset</translation>
    </message>
    <message>
        <source>LED灯</source>
        <translation>LED</translation>
    </message>
    <message>
        <source>通信LED闪模式</source>
        <translation>LED flash mode</translation>
    </message>
    <message>
        <source>自动发送功能</source>
        <translation>auto-send</translation>
    </message>
    <message>
        <source>自动发送协议</source>
        <translation>auto-send protocol</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>restart</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>line reset</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>模式1</source>
        <translation>Mode 1</translation>
    </message>
    <message>
        <source>模式2</source>
        <translation>Mode 2</translation>
    </message>
    <message>
        <source>协议1</source>
        <translation>Prot. 1</translation>
    </message>
    <message>
        <source>协议2</source>
        <translation>Prot. 2</translation>
    </message>
</context>
<context>
    <name>PortWords</name>
    <message>
        <source>波特率</source>
        <translation>baud rate</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>data bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>parity</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>stop bits</translation>
    </message>
    <message>
        <source>没有访问串口的权限: 请把当前用户加入 dialout 组后重新登录。</source>
        <translation>No permission for the serial port: add the user to the dialout group and log in again.</translation>
    </message>
    <message>
        <source>串口正被其他程序使用。</source>
        <translation>The serial port is in use by another program.</translation>
    </message>
    <message>
        <source>串口设备已不存在 (已拔出?)。</source>
        <translation>The serial device is gone (unplugged?).</translation>
    </message>
    <message>
        <source>远程串口 </source>
        <translation>remote port </translation>
    </message>
    <message>
        <source>不支持此类端口: </source>
        <translation>This kind of port is not supported: </translation>
    </message>
    <message>
        <source>端口已经打开</source>
        <translation>The port is already open</translation>
    </message>
    <message>
        <source>无效的参数</source>
        <translation>Invalid argument</translation>
    </message>
    <message>
        <source>连接%1 超时%2</source>
        <translation>Connecting to %1 timed out%2</translation>
    </message>
    <message>
        <source>无法连接%1: %2</source>
        <translation>Cannot connect to %1: %2</translation>
    </message>
    <message>
        <source>%1 的连接已断开: 服务器关闭了连接%2</source>
        <translation>The connection to %1 is lost: the server closed it%2</translation>
    </message>
    <message>
        <source>%1 的连接已断开: %2%3</source>
        <translation>The connection to %1 is lost: %2%3</translation>
    </message>
    <message>
        <source>%1 的连接已断开: 服务器不再收取数据 (待发送超过 %2 字节)</source>
        <translation>The connection to %1 is lost: the server takes no more data (over %2 bytes waiting)</translation>
    </message>
    <message>
        <source>%1 在协商时关闭了连接 (不是 RFC 2217 服务器?)%2</source>
        <translation>%1 closed the connection while negotiating (not an RFC 2217 server?)%2</translation>
    </message>
    <message>
        <source>%1 没有回应 RFC 2217 协商%2</source>
        <translation>%1 did not answer the RFC 2217 negotiation%2</translation>
    </message>
    <message>
        <source>%1 拒绝了 RFC 2217 串口控制 (COM-PORT-OPTION) 或二进制传输</source>
        <translation>%1 refused RFC 2217 port control (COM-PORT-OPTION) or binary transfer</translation>
    </message>
    <message>
        <source>%1 没有回应%2设置%3</source>
        <translation>%1 did not answer the %2 setting%3</translation>
    </message>
    <message>
        <source>%1 不接受%2 %3 (服务器回答 %4)</source>
        <translation>%1 does not take %2 %3 (the server answered %4)</translation>
    </message>
    <message>
        <source>%1 写入超时%2</source>
        <translation>Writing to %1 timed out%2</translation>
    </message>
    <message>
        <source>远程串口地址无效: %1 (应为 tcp://主机:端口、rfc2217://主机:端口 或 mbtcp://主机[:端口])</source>
        <translation>Invalid remote port address: %1 (use tcp://host:port, rfc2217://host:port or mbtcp://host[:port])</translation>
    </message>
    <message>
        <source>%1 的连接已断开: 服务器发来的不是 Modbus TCP%2</source>
        <translation>The connection to %1 is lost: the server does not speak Modbus TCP%2</translation>
    </message>
    <message>
        <source>Modbus TCP 网关只接受带 CRC 的完整 RTU 帧</source>
        <translation>A Modbus TCP gateway takes only whole RTU frames with their CRC</translation>
    </message>
    <message>
        <source>串口被一个已退出的程序留为独占, 且无程序持有其锁: 已解除独占。</source>
        <translation>The serial port was left exclusive by a program that ended, and no program holds its lock: cleared.</translation>
    </message>
    <message>
        <source>没有访问串口的权限。</source>
        <translation>No permission for the serial port.</translation>
    </message>
    <message>
        <source>无效的校验方式</source>
        <translation>Invalid parity</translation>
    </message>
    <message>
        <source>无效的波特率或数据格式</source>
        <translation>Invalid baud rate or data format</translation>
    </message>
    <message>
        <source>无效的写入参数</source>
        <translation>Invalid write parameters</translation>
    </message>
    <message>
        <source>无效的清除方式</source>
        <translation>Invalid purge</translation>
    </message>
    <message>
        <source>无法解析远程串口的主机名 %1</source>
        <translation>Cannot resolve the remote port&apos;s host name %1</translation>
    </message>
    <message>
        <source>无法解析远程串口的主机名 %1: %2</source>
        <translation>Cannot resolve the remote port&apos;s host name %1: %2</translation>
    </message>
    <message>
        <source>%1 没有回应设置%2</source>
        <translation>%1 did not answer a setting%2</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>VELTA 调试软件 %1 V1.0</source>
        <translation>VELTA Console %1 V1.0</translation>
    </message>
    <message>
        <source>VELTA 调试软件</source>
        <translation>VELTA Console</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 is not supported</translation>
    </message>
    <message>
        <source>PC端停止位不支持1.5位</source>
        <translation>The PC does not support 1.5 stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>不是本机的串口设备</source>
        <translation>not a serial device of this machine</translation>
    </message>
    <message>
        <source>设置 &quot;Ports&quot; 中的 COM%1=%2 无法使用: %3</source>
        <translation>The setting COM%1=%2 in &quot;Ports&quot; cannot be used: %3</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>cannot be opened</translation>
    </message>
    <message>
        <source>串口打开失败: </source>
        <translation>Cannot open the serial port: </translation>
    </message>
    <message>
        <source>串口已经打开!</source>
        <translation>The serial port is already open!</translation>
    </message>
    <message>
        <source>不支持此波特率: </source>
        <translation>Baud rate not supported: </translation>
    </message>
    <message>
        <source>%1 非法功能</source>
        <translation>%1 illegal function</translation>
    </message>
    <message>
        <source>%1 非法数据地址</source>
        <translation>%1 illegal data address</translation>
    </message>
    <message>
        <source>%1 非法数据值</source>
        <translation>%1 illegal data value</translation>
    </message>
    <message>
        <source>%1 从站设备故障</source>
        <translation>%1 slave device failure</translation>
    </message>
    <message>
        <source>%1 网关没有通往该站的路径</source>
        <translation>%1 the gateway has no path to the station</translation>
    </message>
    <message>
        <source>%1 网关的目标设备无应答</source>
        <translation>%1 the station did not respond to the gateway</translation>
    </message>
    <message>
        <source>网关未能送达模块 (%1): %2</source>
        <translation>The gateway did not reach the module (%1): %2</translation>
    </message>
    <message>
        <source>异常码 %1</source>
        <translation>exception code %1</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址，广播请用0</source>
        <translation>Station address of the module to talk to; 0 to broadcast</translation>
    </message>
    <message>
        <source>实时温度(℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率</source>
        <translation>This console does not support 43000 baud</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>The serial port is not open!</translation>
    </message>
    <message>
        <source>发送失败: 串口无法写入!</source>
        <translation>Send failed: cannot write to the serial port!</translation>
    </message>
    <message>
        <source>发送: </source>
        <translation>Sent: </translation>
    </message>
    <message>
        <source>模块无应答 (%1)</source>
        <translation>No answer from the module (%1)</translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>站地址无效!</source>
        <translation>Invalid station address!</translation>
    </message>
    <message>
        <source>模块拒绝设置 (%1): %2</source>
        <translation>The module refused the setting (%1): %2</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>温度更新时间(秒）</source>
        <translation>Update time (s)</translation>
    </message>
    <message>
        <source>随机ID，会重复</source>
        <translation>Random ID; it may repeat</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试,修改后需要重启</source>
        <translation>The PC does not support 1.5; test with 2.0 stop bits. Takes effect after a restart</translation>
    </message>
    <message>
        <source>修改后需要重启</source>
        <translation>Takes effect after a restart</translation>
    </message>
    <message>
        <source>温度偏移值设置</source>
        <translation>Temp. offset</translation>
    </message>
    <message>
        <source>设置范围为(-12.8~12.7)</source>
        <translation>Range -12.8 to 12.7</translation>
    </message>
    <message>
        <source>自动发送时间间隔（S）</source>
        <translation>Auto-send interval (s)</translation>
    </message>
    <message>
        <source>为0时关闭自动发送功能</source>
        <translation>0 switches auto-send off</translation>
    </message>
    <message>
        <source>实时湿度(%RH)</source>
        <translation>Humidity (%RH)</translation>
    </message>
    <message>
        <source>湿度偏移值设置</source>
        <translation>Hum. offset</translation>
    </message>
    <message>
        <source>通信LED闪模式设置</source>
        <translation>LED flash mode</translation>
    </message>
    <message>
        <source>模式1为收到数据就闪，模式2为收到正确数据才闪</source>
        <translation>Mode 1 flashes on any data, mode 2 only on valid data</translation>
    </message>
    <message>
        <source>自动发送协议</source>
        <translation>Auto-send protocol</translation>
    </message>
    <message>
        <source>自动发送功能</source>
        <translation>Auto-send</translation>
    </message>
    <message>
        <source>LED灯设置</source>
        <translation>LED</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Reset line</translation>
    </message>
    <message>
        <source>请输入有效的数值! (%1)</source>
        <translation>Enter a valid number! (%1)</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
    <message>
        <source>请先选择</source>
        <translation>Select a value first</translation>
    </message>
    <message>
        <source>%1%2</source>
        <comment>a switch and its button</comment>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>不支持此%1: %2</source>
        <translation>This %1 is not supported: %2</translation>
    </message>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Trying: COM-%1, baud = %2</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, %3</source>
        <translation>Tried: COM-%1, baud = %2, %3</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>answered</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>收到: </source>
        <translation>Received: </translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Scan done!</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>温度曲线：定时读取温度，画出曲线，可记录到文件</source>
        <translation>Temperature trend: reads the temperature at an interval, draws the curve, can log to a file</translation>
    </message>
    <message>
        <source>打开</source>
        <comment>switch</comment>
        <translation>On</translation>
    </message>
    <message>
        <source>关闭</source>
        <comment>switch</comment>
        <translation>Off</translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation>Within 2 s of the module&apos;s power-up, resets baud rate, parity, stop bits and station address to 9600, 8 N 1, station 1</translation>
    </message>
    <message>
        <source>不支持这种端口 (支持 tcp://、rfc2217:// 和 mbtcp://)</source>
        <translation>this kind of port is not supported (tcp://, rfc2217:// and mbtcp:// are)</translation>
    </message>
    <message>
        <source>地址无效 (应为 tcp://主机:端口、rfc2217://主机:端口 或 mbtcp://主机[:端口])</source>
        <translation>invalid address (use tcp://host:port, rfc2217://host:port or mbtcp://host[:port])</translation>
    </message>
    <message>
        <source>站号 %1 可能有两个模块?</source>
        <translation>two modules at station %1?</translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>VELTA 温度变送模块调试软件 HALVERN</source>
        <translation>VELTA Temperature Transmitter Console HALVERN</translation>
    </message>
</context>
<context>
    <name>frmTrend</name>
    <message>
        <source>1分钟</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>5分钟</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>10分钟</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>30分钟</source>
        <translation>30 min</translation>
    </message>
    <message>
        <source>1小时</source>
        <translation>1 h</translation>
    </message>
    <message>
        <source>2小时</source>
        <translation>2 h</translation>
    </message>
    <message>
        <source>6小时</source>
        <translation>6 h</translation>
    </message>
    <message>
        <source>12小时</source>
        <translation>12 h</translation>
    </message>
    <message>
        <source>24小时</source>
        <translation>24 h</translation>
    </message>
    <message>
        <source>传感器错误</source>
        <translation>sensor error</translation>
    </message>
    <message>
        <source>模块无应答</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>port not open</translation>
    </message>
    <message>
        <source>站地址无效</source>
        <translation>invalid station</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>send failed</translation>
    </message>
    <message>
        <source>温度曲线</source>
        <translation>Temperature trend</translation>
    </message>
    <message>
        <source>间隔(秒)</source>
        <translation>Every (s)</translation>
    </message>
    <message>
        <source>读取温度的间隔，1 秒到 1 小时</source>
        <translation>Time between two readings, 1 s to 1 hour</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>时间范围</source>
        <translation>Span</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>把每个读数写入 CSV 文件</source>
        <translation>Write every reading to a CSV file</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>Save PNG</translation>
    </message>
    <message>
        <source>固定范围(℃)</source>
        <translation>Fixed (℃)</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop log</translation>
    </message>
    <message>
        <source>记录已停止，文件无法写入: </source>
        <translation>Logging stopped, the file cannot be written: </translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>最低 --   最高 --   平均 --</source>
        <translation>Min --   Max --   Mean --</translation>
    </message>
    <message>
        <source>最低 %1   最高 %2   平均 %3</source>
        <translation>Min %1   Max %2   Mean %3</translation>
    </message>
    <message>
        <source>正在读取</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>   记录到 </source>
        <translation>   Logging to </translation>
    </message>
    <message>
        <source>请输入有效的数值! (曲线范围)</source>
        <translation>Enter a valid number! (curve range)</translation>
    </message>
    <message>
        <source>记录到文件</source>
        <translation>Log to file</translation>
    </message>
    <message>
        <source>此文件的列与记录不同，请另选文件: </source>
        <translation>This file has other columns than the log; choose another file: </translation>
    </message>
    <message>
        <source>文件无法写入: </source>
        <translation>The file cannot be written: </translation>
    </message>
    <message>
        <source>图片无法保存: </source>
        <translation>The picture cannot be saved: </translation>
    </message>
    <message>
        <source>串口已断开，%1 秒后重新打开</source>
        <translation>Port lost, opening it again in %1 s</translation>
    </message>
    <message>
        <source>串口已重新打开 (%1)</source>
        <translation>Port open again (%1)</translation>
    </message>
    <message>
        <source>%1   站号 %2   %3 至 %4 (%5)   温度 (℃)</source>
        <translation>%1   station %2   %3 to %4 (%5)   temperature (°C)</translation>
    </message>
</context>
<context>
    <name>toolkit</name>
    <message>
        <source>调试软件</source>
        <translation>VELTA Console</translation>
    </message>
    <message>
        <source>设置无法保存: %1
请检查该文件夹是否可写。</source>
        <translation>The settings cannot be saved: %1
Check that the folder can be written.</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
</context>
</TS>
