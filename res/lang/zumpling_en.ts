<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Zumpling</name>
    <message>
        <source>是否开始新游戏?</source>
        <translation>Start a new game?</translation>
    </message>
    <message>
        <source>是否确实要开始新游戏?</source>
        <translation>Do you really want to start a new game?</translation>
    </message>
    <message>
        <source>得分:</source>
        <translation>Score:</translation>
    </message>
    <message>
        <source>最高分:</source>
        <translation>Best:</translation>
    </message>
    <message>
        <source>最高分:%d</source>
        <translation>Best:%d</translation>
    </message>
    <message>
        <source>新游戏</source>
        <translation>New game</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Zumpling 1.0 版</source>
        <translation>Zumpling version 1.0</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>关于 Zumpling</source>
        <translation>About Zumpling</translation>
    </message>
    <message>
        <source>撤销操作</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>显示3D</source>
        <translation>Show in 3D</translation>
    </message>
    <message>
        <source>关闭背景声音</source>
        <translation>Background sound off</translation>
    </message>
    <message>
        <source>移动</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>连续</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>平移</source>
        <translation>Shift</translation>
    </message>
    <message>
        <source>大挪移</source>
        <translation>Big shift</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>上下文菜单</source>
        <translation>Context menu</translation>
    </message>
    <message>
        <source>关于 Zumpling(&amp;A)...</source>
        <translation>&amp;About Zumpling...</translation>
    </message>
    <message>
        <source>关闭(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>是(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>否(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
</context>
</TS>
