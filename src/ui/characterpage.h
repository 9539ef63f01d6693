#pragma once

class QLabel;
class QLineEdit;
class QWidget;

namespace tavrel {

class AnimationBox;
class Character;

// Page 1 "人物信息": the avatar 组件_动画框 and the character's details. Builds its controls on the
// tab's page, whose children they stay, and binds them.
class CharacterPage {
public:
    explicit CharacterPage(QWidget* page);

    void bindCharacter(const Character& character);

private:
    AnimationBox* m_组件_动画框;
    QLabel* m_标签_人物_名称;
    QLineEdit* m_标签_人物_姓名;
    QLabel* m_标签_人物_号码;
    QLabel* m_标签_人物_等级;
    QLabel* m_标签_人物_学分;
    QLabel* m_标签_人物_体能;
    QLabel* m_标签_人物_智慧;
    QLabel* m_标签_人物_魅力;
    QLabel* m_标签_人物_奇林贝;
};

} // namespace tavrel
