// Heights of the panel's two outer strips: the scores at the top and the two
// text buttons at the bottom. The board lies between them.
#pragma once

class CBubbleLayout {
public:
    CBubbleLayout() = default;
    virtual ~CBubbleLayout() = default;

    int GetFrontHeight() const { return m_nFrontHeight; }
    int GetFeetHeight() const { return m_nFeetHeight; }

private:
    int m_nFrontHeight = 24;
    int m_nFeetHeight = 36;
};
